/*
 * Reads and writes person records in the database for client screens: lookups for pickers, a
 * ranked pipeline of prospects, saves of prospects and customers, and the conversion of a prospect
 * to active. The saves check their numbers first, then open a unit of work, read the stored status
 * or stage, write the row, log the change and commit, so the row and its history stand or fall
 * together. Adding a prospect skips the history. The dialog's read and the conversion share the
 * helpers that find the primary product and the starting ladder, so both apply the same rules. The
 * ranked pipeline is kept on the connection and rebuilt by a callback.
 */
#include "app/clients/people.h"

#include "app/clients/franchisee.h"
#include "app/clients/sales.h"
#include "app/clients/scoring.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/core/text.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace cw::people {

namespace {

// Names the figure in the refusal that numbers::checked raises, shared by prospects, customers and
// stack items so that the wording stays the same.
const QString WEEKLY_DOSE = QStringLiteral("The weekly dose");
// The first entry doubles as the fallback for an unknown stored tier in stack_items, so "Unit" has
// to stay in front.
const QStringList KIT_TIERS = {"Unit", "Half", "Full"};

// The query must yield columns called id and name. Row order is taken as it comes, so sorting
// belongs in the SQL.
std::vector<Choice> choices(db::Connection& conn, const QString& sql) {
    std::vector<Choice> out;
    for (const db::Row& r : conn.query(sql)) out.push_back({.id = r.integer("id"), .name = r.text_or_empty("name")});
    return out;
}

// The order here is a contract with the SQL of add_prospect, update_prospect and save_customer,
// which all list street, city, state, zip, phone, email, venmo in a row. Changing it in one place
// alone would store values in the wrong columns.
db::Params contact_values(const Contacts& c) { return {c.street, c.city, c.state, c.zip, c.phone, c.email, c.venmo}; }

// Parameters bind by position, so the calls to this must follow the order of the placeholders.
void append(db::Params& to, const db::Params& more) { to.insert(to.end(), more.begin(), more.end()); }

// The stored pipeline status; none when empty.
std::optional<QString> stored_status(db::Connection& conn, std::int64_t person_id) {
    // A missing person, a NULL and an empty status all come back as none, so callers can't tell
    // them apart from the result.
    const auto value = conn.scalar(QStringLiteral("SELECT pipeline_status FROM person WHERE id = ?"), {person_id});
    return value ? text::non_blank(value->as_text()) : std::nullopt;
}

// The product's default ladder that converting the person starts, with its name.
std::optional<std::pair<std::int64_t, QString>> ramp_for(db::Connection& conn, const db::Row& person,
                                                         const std::optional<db::Row>& product) {
    // A person already on a ladder keeps it. The check uses the row passed in, so that row must
    // show the person as before the conversion.
    if (!product || settings::dose_free(conn) || !person.is_null("dose_template_id")) return std::nullopt;
    const auto ladder = product->opt_integer("dose_template_id");
    if (!ladder) return std::nullopt;
    // The name lookup also proves that the ladder exists: no row means no ramp, while a row with a
    // NULL name still gives a ramp, with an empty name.
    const auto name = conn.scalar(QStringLiteral("SELECT name FROM dose_template WHERE id = ?"), {*ladder});
    if (!name) return std::nullopt;
    return std::pair{*ladder, name->as_text().value_or(QString())};
}

// None covers both a person without a product and a product id whose row is gone, so callers treat
// the two alike.
std::optional<db::Row> primary_product(db::Connection& conn, const db::Row& person) {
    const auto id = person.opt_integer("product_id");
    if (!id) return std::nullopt;
    return conn.query_one(QStringLiteral("SELECT * FROM product WHERE id = ?"), {*id});
}

// Turns absence into an exception for callers that can't go on without the row. In
// convert_prospect it is thrown before the first write.
db::Row existing_person(db::Connection& conn, std::int64_t person_id) {
    auto person = find_person(conn, person_id);
    if (!person) throw std::out_of_range("This person no longer exists.");
    return std::move(*person);
}

}  // namespace

// ---------------------------------------------------------------- reads

std::optional<db::Row> find_person(db::Connection& conn, std::int64_t person_id) {
    return conn.query_one(QStringLiteral("SELECT * FROM person WHERE id = ?"), {person_id});
}

std::vector<Choice> people_by_name(db::Connection& conn) {
    return choices(conn, QStringLiteral("SELECT id, name FROM person ORDER BY name, id"));
}

std::vector<Choice> referrers_by_name(db::Connection& conn) {
    return choices(conn, QStringLiteral("SELECT id, name FROM referrer ORDER BY name, id"));
}

std::vector<StackItem> stack_items(db::Connection& conn, std::int64_t person_id) {
    std::vector<StackItem> out;
    // The left join keeps items whose product was deleted; for those p.id, selected as found, is
    // NULL. An inner join would drop them from the list, and a later save that rewrites the stack
    // from it would lose them.
    for (const db::Row& item :
         conn.query(QStringLiteral("SELECT s.product_id, s.weekly_dose_mg, s.kit_tier, s.current_vials, p.code, "
                                   "p.id AS found FROM stack_item s LEFT JOIN product p ON p.id = s.product_id "
                                   "WHERE s.person_id = ? ORDER BY s.id"),
                    {person_id})) {
        const auto tier = item.opt_text("kit_tier");
        // The test is on found rather than on the code, so an existing product with a NULL code
        // reads as empty and only a missing product reads "?".
        out.push_back({.product_id = item.opt_integer("product_id"),
                       .code = item.is_null("found") ? QStringLiteral("?") : item.text_or_empty("code"),
                       .weekly_dose_mg = item.opt_real("weekly_dose_mg").value_or(0.0),
                       .kit_tier = tier && KIT_TIERS.contains(*tier) ? *tier : KIT_TIERS.front(),
                       .vials = item.opt_real("current_vials").value_or(0.0)});
    }
    return out;
}

namespace {

const char KEPT_PIPELINE = 0;  // its address names the connection's slot for the pipeline

// Loads scores, names and economics once into lookups keyed by id, then makes one pass over the
// prospects, instead of running queries for every row.
std::vector<PipelineRow> read_pipeline(db::Connection& conn) {
    std::map<std::int64_t, scoring::Score> scores;
    for (auto& s : scoring::score_prospects(conn)) scores.emplace(s.person_id, std::move(s));
    std::map<std::int64_t, QString> referrers, names;
    for (const Choice& r : referrers_by_name(conn)) referrers.emplace(r.id, r.name);
    for (const Choice& p : people_by_name(conn)) names.emplace(p.id, p.name);
    const auto economics = franchisee::primary_economics(conn, QStringLiteral("prospect"));

    std::vector<PipelineRow> rows;
    for (const db::Row& p : conn.query(QStringLiteral("SELECT id, name, pipeline_status, referrer_id, "
                                                      "referred_by_person_id FROM person WHERE stage = 'prospect' "
                                                      "ORDER BY id"))) {
        PipelineRow row{.person_id = p.integer("id"), .name = p.text_or_empty("name"),
                        .status = p.opt_text("pipeline_status")};
        // A person recorded as their own referrer shows none, and so does an id that matches
        // nobody.
        if (const auto by = p.opt_integer("referred_by_person_id"); by && *by != row.person_id)
            if (const auto it = names.find(*by); it != names.end()) row.referred_by = it->second;
        if (const auto ref = p.opt_integer("referrer_id"))
            if (const auto it = referrers.find(*ref); it != referrers.end() && !it->second.isEmpty())
                row.referrer = it->second;
        // The default weight only affects the profit of an unscored prospect; its suggestion stays
        // empty. For example, a monthly gross of 200 at a suggested 0.25 gives 50, while an
        // unscored one gives 200 times the default.
        double weight = franchisee::DEFAULT_PROSPECT_WEIGHT;
        if (const auto score = scores.find(row.person_id); score != scores.end()) {
            row.suggested = score->second.suggested;
            row.flag = score->second.flag;
            weight = score->second.suggested;
        }
        // A prospect the economics don't cover still gets a row, with the default figures of
        // PersonEconomics.
        const auto figures = economics.find(row.person_id);
        const franchisee::PersonEconomics e = figures == economics.end() ? franchisee::PersonEconomics{} : figures->second;
        row.revenue = e.revenue;
        row.weighted_profit = e.gross * weight;
        rows.push_back(std::move(row));
    }
    // The stable sort preserves the id order of the query among equals. Suggestions of 0.4, none,
    // 0.7 and 0.4 for ids 1 to 4 come out as 3, 1, 4, 2.
    std::stable_sort(rows.begin(), rows.end(), [](const PipelineRow& a, const PipelineRow& b) {
        return a.suggested.value_or(0.0) > b.suggested.value_or(0.0);
    });
    return rows;
}

}  // namespace

// The table list must cover whatever read_pipeline reads, including through scoring and
// franchisee. A table left out would let a write to it go unnoticed, and old rows would be served
// for the rest of the day.
std::vector<PipelineRow> pipeline(db::Connection& conn) {
    // The suggestions age with the day, so a kept pipeline is for one day.
    return db::keep_derived(conn, &KEPT_PIPELINE, {"person", "referrer", "product", "setting", "dose_template", "dose_step", "stack_item", "supplier",
                             "supplier_product", "supplier_price_tier", "purchase_order", "demand_plan", "demand_phase",
                             "client_backfill", "inventory_event"},
                            dates::today_or(std::nullopt), [&] { return read_pipeline(conn); });
}

// Without a product the outlook, price and code keep their defaults, and ramp_for finds no ladder
// either.
ConversionForm conversion_form(db::Connection& conn, std::int64_t person_id) {
    ConversionForm form{.person = existing_person(conn, person_id)};
    const auto product = primary_product(conn, form.person);
    if (product) {
        form.product_id = product->integer("id");
        form.product_code = product->text_or_empty("code");
        form.outlook = sales::deliver_outlook(conn, person_id, *form.product_id);
        // Uses the tiers stored on the person, so a kit tier changed later in the dialog isn't
        // reflected in this figure.
        form.price = franchisee::eff_price_per_vial(*product, form.person.opt_text("kit_tier"),
                                                    form.person.opt_integer("wholesale_tier"),
                                                    franchisee::wholesale_discounts(conn));
    }
    // The same helper decides in convert_prospect, so the ladder offered here is the one started
    // there as long as the person, product and settings haven't changed in between.
    if (const auto ramp = ramp_for(conn, form.person, product)) {
        form.ramp_ladder = ramp->first;
        form.ramp_name = ramp->second;
    }
    return form;
}

// ---------------------------------------------------------------- writes

void log_pipeline_event(db::Connection& conn, const PipelineEvent& e) {
    // Opens no unit of its own: the callers here hold one, so an event is undone together with the
    // change it records.
    conn.exec(QStringLiteral("INSERT INTO pipeline_event (person_id, from_stage, to_stage, from_status, to_status, "
                             "note) VALUES (?, ?, ?, ?, ?, ?)"),
              {e.person_id, e.from_stage, e.to_stage, e.from_status, e.to_status, e.note});
}

std::int64_t add_prospect(db::Connection& conn, const Prospect& p) {
    // Values stand in column order: nine here, then the seven contacts, for sixteen placeholders.
    // The dose is checked while the list is built, so a refusal comes before the unit opens.
    db::Params values = {p.name,        QStringLiteral("prospect"),
                         p.status,      p.product_id,
                         p.referrer_id, p.referred_by,
                         numbers::checked(p.weekly_dose_mg, WEEKLY_DOSE),
                         p.kit_tier,    p.expected_start};
    append(values, contact_values(p.contacts));
    db::UnitOfWork unit(conn);
    conn.exec(QStringLiteral("INSERT INTO person (name, stage, pipeline_status, product_id, referrer_id, "
                             "referred_by_person_id, weekly_dose_mg, kit_tier, expected_start_date, street, city, "
                             "state, zip, phone, email, venmo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              values);
    // Must be read before another insert on this connection, which would replace the id.
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

void update_prospect(db::Connection& conn, std::int64_t person_id, const Prospect& p) {
    db::Params values = {p.name,        p.status,
                         p.product_id,  p.referrer_id,
                         p.referred_by, numbers::checked(p.weekly_dose_mg, WEEKLY_DOSE),
                         p.kit_tier,    p.expected_start};
    append(values, contact_values(p.contacts));
    // The id goes last because it binds to the WHERE clause, after eight fields and seven
    // contacts.
    values.push_back(person_id);
    db::UnitOfWork unit(conn);
    // Has to be read before the update; afterwards it would equal the new status and no change
    // would be logged.
    const auto before = stored_status(conn, person_id);
    conn.exec(QStringLiteral("UPDATE person SET name = ?, pipeline_status = ?, product_id = ?, referrer_id = ?, "
                             "referred_by_person_id = ?, weekly_dose_mg = ?, kit_tier = ?, expected_start_date = ?, "
                             "street = ?, city = ?, state = ?, zip = ?, phone = ?, email = ?, venmo = ?, "
                             "updated_at = datetime('now') WHERE id = ?"),
              values);
    // Going from "cold" to "warm" logs one event, saving "cold" over "cold" logs none, and a
    // person with no stored status gets an event with an empty from_status.
    if (!before || *before != p.status)
        log_pipeline_event(conn, {.person_id = person_id,
                                  .from_status = before,
                                  .to_status = p.status,
                                  .note = QStringLiteral("edited via dialog")});
    unit.commit();
}

void set_pipeline_status(db::Connection& conn, std::int64_t person_id, const QString& status) {
    db::UnitOfWork unit(conn);
    const auto before = stored_status(conn, person_id);
    conn.exec(QStringLiteral("UPDATE person SET pipeline_status = ?, updated_at = datetime('now') WHERE id = ?"),
              {status, person_id});
    // Logged without comparing, unlike update_prospect, so picking the status already stored also
    // leaves an event.
    log_pipeline_event(conn, {.person_id = person_id,
                              .from_status = before,
                              .to_status = status,
                              .note = QStringLiteral("manual stage change")});
    unit.commit();
}

void save_customer(db::Connection& conn, std::int64_t person_id, const Customer& c) {
    // Fifteen values in the order of the SET clause; the contacts, three more fields and the id
    // follow, making twenty-six. A new column must be added at the same position in both the list
    // and the statement.
    db::Params values = {c.name,
                         c.stage,
                         c.referred_by,
                         c.product_id,
                         numbers::checked(c.weekly_dose_mg, WEEKLY_DOSE),
                         c.kit_tier,
                         numbers::checked(c.vials, QStringLiteral("The vials on hand")),
                         c.last_opened,
                         c.commission_eligible,
                         numbers::checked(c.commission_pct, QStringLiteral("The commission")),
                         c.wholesale_tier,
                         c.distributor,
                         c.activated,
                         c.ladder_id,
                         c.ladder_start};
    append(values, contact_values(c.contacts));
    append(values, {c.channel, c.household, c.notes, person_id});
    // Called only for the exception, with the results dropped. Checking the whole stack up front
    // means a bad last item is refused before the old stack is deleted.
    for (const StackItem& item : c.stack) {
        numbers::checked(item.weekly_dose_mg, WEEKLY_DOSE);
        numbers::checked(item.vials, QStringLiteral("The stack's vials"));
    }

    db::UnitOfWork unit(conn);
    // Read before the update overwrites it, since the comparison and the event both need the old
    // stage.
    const auto stored_stage = conn.scalar(QStringLiteral("SELECT stage FROM person WHERE id = ?"), {person_id});
    const std::optional<QString> before = stored_stage ? stored_stage->as_text() : std::nullopt;
    conn.exec(QStringLiteral("UPDATE person SET name = ?, stage = ?, referred_by_person_id = ?, product_id = ?, "
                             "weekly_dose_mg = ?, kit_tier = ?, current_vials = ?, last_opened_date = ?, "
                             "commission_eligible = ?, commission_pct = ?, wholesale_tier = ?, is_distributor = ?, "
                             "activated_date = ?, dose_template_id = ?, titration_start_date = ?, street = ?, "
                             "city = ?, state = ?, zip = ?, phone = ?, email = ?, venmo = ?, preferred_channel = ?, "
                             "household = ?, notes = ?, updated_at = datetime('now') WHERE id = ?"),
              values);
    // A NULL stored stage compares as empty and so counts as a change, but the event keeps it as
    // none.
    if (before.value_or(QString()) != c.stage)
        log_pipeline_event(conn, {.person_id = person_id,
                                  .from_stage = before,
                                  .to_stage = c.stage,
                                  .note = QStringLiteral("status changed to %1").arg(c.stage)});
    // Delete and inserts share the unit, so a failing insert brings the old stack back. The items
    // go in by list order, which stack_items later reads back by row id.
    conn.exec(QStringLiteral("DELETE FROM stack_item WHERE person_id = ?"), {person_id});
    for (const StackItem& item : c.stack)
        conn.exec(QStringLiteral("INSERT INTO stack_item (person_id, product_id, weekly_dose_mg, kit_tier, "
                                 "current_vials) VALUES (?, ?, ?, ?, ?)"),
                  {person_id, item.product_id, item.weekly_dose_mg, item.kit_tier, item.vials});
    unit.commit();
}

ConversionResult convert_prospect(db::Connection& conn, const Conversion& c) {
    const double vials = numbers::checked(c.vials, QStringLiteral("The vials delivered"));
    const double price = numbers::checked(c.unit_price, QStringLiteral("The price"));
    const double commission = numbers::checked(c.commission_pct, QStringLiteral("The commission"));
    // Taken once so that the activation, the ladder start and the delivery carry the same date
    // even if midnight passes during the call.
    const QString today = dates::iso(dates::today());

    db::UnitOfWork unit(conn);
    // Read before the update on purpose: the ladder decision, the logged status and the delivery
    // note work from the person as a prospect.
    const db::Row person = existing_person(conn, c.person_id);
    const auto product = primary_product(conn, person);
    // A delivery asked for with 0 vials or without a product becomes a plain conversion: the
    // entered vials are stored, delivered stays false and no error is reported.
    const bool delivering = c.deliver && vials > 0.0 && product;

    // A recorded delivery sets the snapshot itself; until then the client holds nothing.
    conn.exec(QStringLiteral("UPDATE person SET stage = 'active', current_vials = ?, last_opened_date = ?, "
                             "kit_tier = ?, commission_eligible = ?, commission_pct = ?, "
                             "activated_date = COALESCE(NULLIF(TRIM(activated_date), ''), ?), "
                             "updated_at = datetime('now') WHERE id = ?"),
              {delivering ? 0.0 : vials, c.last_opened, c.kit_tier, c.commission_eligible, commission, today,
               c.person_id});
    // A start date already on the person is kept; a NULL or blank one becomes today.
    if (const auto ramp = ramp_for(conn, person, product))
        conn.exec(QStringLiteral("UPDATE person SET dose_template_id = ?, "
                                 "titration_start_date = COALESCE(NULLIF(TRIM(titration_start_date), ''), ?) "
                                 "WHERE id = ?"),
                  {ramp->first, today, c.person_id});
    // Both sides get the same status because converting moves the stage and leaves pipeline_status
    // alone.
    const auto status = person.opt_text("pipeline_status");
    // Written in the outer unit, ahead of the delivery, so the event survives a delivery that
    // fails and is undone alone.
    log_pipeline_event(conn, {.person_id = c.person_id,
                              .from_stage = QStringLiteral("prospect"),
                              .to_stage = QStringLiteral("active"),
                              .from_status = status,
                              .to_status = status,
                              .note = QStringLiteral("converted to active")});

    ConversionResult result;
    if (delivering) {
        try {
            // Its own unit inside this one: a failed delivery takes only itself back.
            db::UnitOfWork delivery(conn);
            sales::deliver(conn, {.person_id = c.person_id,
                                  .product_id = product->integer("id"),
                                  .vials = vials,
                                  .unit_price = price,
                                  .txn_date = today,
                                  .paid = c.paid,
                                  .method = c.method,
                                  .notes = QStringLiteral("Initial delivery on converting %1")
                                               .arg(person.text_or_empty("name")),
                                  .deliver_now = true,
                                  .allow_duplicate = c.allow_duplicate});
            delivery.commit();
            // Set after the inner commit, so a failure in that commit also counts as not
            // delivered.
            result.delivered = true;
        } catch (const sales::DuplicateDelivery&) {
            // Handlers are tried in order, so this one must precede the general one, which would
            // keep the conversion. Rethrowing leaves the outer unit uncommitted.
            throw;  // the caller asks; nothing of the conversion stays
        } catch (const std::exception& e) {
            // The inner unit was destroyed while the exception left the try block, so its writes
            // are already undone and the next update isn't caught up in that.
            result.delivery_error = QString::fromUtf8(e.what());
            // The conversion stored 0 in expectation of the delivery. With 5 vials entered and a
            // failed delivery, this turns the 0 into 5, as if no delivery had been asked for.
            conn.exec(QStringLiteral("UPDATE person SET current_vials = ? WHERE id = ?"), {vials, c.person_id});
        }
    }
    unit.commit();
    return result;
}

}  // namespace cw::people
