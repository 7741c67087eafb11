// The import of an onboarding preview: one writer per dataset, each handed the `data` of one
// ready row, all of them inside one unit of work.
#include "app/ops/setup_import.h"

#include "app/clients/backfill.h"
#include "app/clients/demand_plans.h"
#include "app/ops/setup_import_find.h"
#include "app/stock/coa.h"
#include "app/stock/ledger.h"
#include "app/stock/offerings.h"

#include <QStringList>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>
#include <variant>

namespace cw::setup_import {

namespace {

// What a writer did with its row.
enum class Written { Imported, Skipped };

// Reads of a row's values, lenient about how the preview stored them (an integer or a real,
// a flag as a number or a truth value); a key the row does not carry reads as none.
db::Value value(const RowData& data, const QString& key) { return data.value(key); }

std::optional<QString> text(const RowData& data, const QString& key) {
    std::optional<QString> out = value(data, key).as_text();
    if (out && out->isEmpty()) return std::nullopt;
    return out;
}

std::optional<std::int64_t> id(const RowData& data, const QString& key) {
    const std::optional<std::int64_t> out = value(data, key).as_integer();
    if (out && *out == 0) return std::nullopt;  // no row has id 0
    return out;
}

std::int64_t required_id(const RowData& data, const QString& key) {
    if (const auto out = id(data, key)) return *out;
    throw std::invalid_argument(QStringLiteral("The import row has no %1.").arg(key).toStdString());
}

double real(const RowData& data, const QString& key, double fallback) {
    return value(data, key).as_real().value_or(fallback);
}

bool flag(const RowData& data, const QString& key) { return value(data, key).as_integer().value_or(0) != 0; }

// The person columns a clients row may fill, in the order they are written. Only these fixed
// names ever reach the SQL text; the file's headers never do.
const QStringList PERSON_FIELDS = {"external_ref", "name",  "stage", "pipeline_status", "activated_date",
                                   "email",        "phone", "venmo", "street",          "city",
                                   "state",        "zip",   "household", "notes"};

// Finds the client again against what is stored now, the persons earlier rows of this import
// created included, then creates it or writes the columns the record filled.
Written apply_client(db::Connection& conn, const RowData& data) {
    std::map<QString, QString> identity;
    for (const QString& field : {QStringLiteral("external_ref"), QStringLiteral("email"), QStringLiteral("name")})
        identity[field] = text(data, field).value_or(QString());
    const auto found = detail::resolve_client_for_upsert(conn, identity);
    if (const QString* error = std::get_if<QString>(&found)) throw std::invalid_argument(error->toStdString());
    const std::optional<std::int64_t> person = std::get<std::optional<std::int64_t>>(found);

    QStringList columns;
    db::Params values;
    for (const QString& field : PERSON_FIELDS) {
        if (const auto filled = text(data, field)) {
            columns << field;
            values.emplace_back(*filled);
        }
    }
    if (const auto product = id(data, "product_id")) {
        columns << QStringLiteral("product_id");
        values.emplace_back(*product);
    }
    if (!person) {
        if (!columns.contains(QStringLiteral("stage"))) {
            columns << QStringLiteral("stage");
            values.emplace_back(QStringLiteral("active"));
        }
        const QString marks = QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "));
        conn.exec(QStringLiteral("INSERT INTO person(%1) VALUES(%2)").arg(columns.join(QStringLiteral(", ")), marks),
                  values);
        return Written::Imported;
    }
    QStringList sets;
    for (const QString& column : columns) sets << column + QStringLiteral(" = ?");
    sets << QStringLiteral("updated_at = datetime('now')");
    values.emplace_back(*person);
    conn.exec(QStringLiteral("UPDATE person SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))), values);
    return Written::Imported;
}

Written apply_inventory(db::Connection& conn, const RowData& data) {
    ledger::set_opening_balance(conn, required_id(data, "product_id"), value(data, "on_hand_vials").as_real(),
                                text(data, "as_of_date").value_or(QString()), text(data, "notes"));
    return Written::Imported;
}

Written apply_planning(db::Connection& conn, const RowData& data) {
    demand_plans::set_profile(conn, required_id(data, "product_id"), value(data, "planning_vials_30_days").as_real());
    return Written::Imported;
}

// The past deliveries stored for each client the import has met, with those it wrote: a
// delivery is the same when its product, day, vials and notes (none read as empty) are.
class StoredDeliveries {
public:
    // True when the client already has this delivery; otherwise it is counted as stored now.
    bool seen(db::Connection& conn, const backfill::NewBackfill& row) {
        auto at = by_person_.find(row.person_id);
        if (at == by_person_.end()) {
            std::set<Delivery> stored;
            for (const backfill::BackfillRow& r : backfill::backfill_rows(conn, row.person_id))
                stored.insert({r.product_id.value_or(0), r.delivered_date, r.vials, r.notes.value_or(QString())});
            at = by_person_.emplace(row.person_id, std::move(stored)).first;
        }
        return !at->second.insert({row.product_id.value_or(0), row.delivered_date, row.vials,
                                   row.notes.value_or(QString()).trimmed()})
                    .second;
    }

private:
    using Delivery = std::tuple<std::int64_t, QString, double, QString>;
    std::map<std::int64_t, std::set<Delivery>> by_person_;
};

Written apply_delivery(db::Connection& conn, const RowData& data, StoredDeliveries& stored) {
    const backfill::NewBackfill row{.person_id = required_id(data, "person_id"),
                                    .product_id = id(data, "product_id"),
                                    .delivered_date = text(data, "delivery_date").value_or(QString()),
                                    .vials = real(data, "vials", 0.0),
                                    .notes = text(data, "notes")};
    if (stored.seen(conn, row)) return Written::Skipped;
    backfill::add_backfill(conn, row);
    return Written::Imported;
}

// The offering the preview found is overwritten in every column the price list names (its
// base kit price change logged first); the columns it does not name keep what is stored.
Written apply_supplier_offering(db::Connection& conn, const RowData& data) {
    suppliers::OfferingFields fields{.offering_id = id(data, "offering_id"),
                                     .supplier_id = required_id(data, "supplier_id"),
                                     .product_id = required_id(data, "product_id"),
                                     .cost_per_vial = real(data, "cost_per_vial", 0.0),
                                     .cost_half_kit = real(data, "cost_half_kit", 0.0),
                                     .cost_full_kit = real(data, "cost_full_kit", 0.0),
                                     .kit_size = value(data, "kit_size").as_integer().value_or(10),
                                     .min_kits = real(data, "min_kits", 0.0),
                                     .purity = text(data, "purity"),
                                     .preferred = flag(data, "preferred") ? 1 : 0,
                                     .channel = text(data, "channel"),
                                     .notes = text(data, "notes")};
    if (fields.offering_id) {
        if (const auto stored = suppliers::get_offering(conn, *fields.offering_id)) {
            fields.their_code = stored->opt_text("their_code");
            fields.lead_days = stored->opt_integer("lead_days");
            fields.active = stored->opt_integer("active").value_or(1);
        }
    }
    suppliers::upsert_offering(conn, fields);
    return Written::Imported;
}

// Like the offering: the result the preview found is overwritten in every listed column, so an
// empty cell clears it; its order link, document path and active flag stay.
Written apply_coa(db::Connection& conn, const RowData& data) {
    coa::CoaFields fields{.coa_id = id(data, "coa_id"),
                          .product_id = required_id(data, "product_id"),
                          .supplier_id = id(data, "supplier_id"),
                          .batch_lot = text(data, "batch_lot"),
                          .test_date = text(data, "test_date"),
                          .purity = text(data, "purity"),
                          .lab = text(data, "lab"),
                          .result = text(data, "result"),
                          .doc_url = text(data, "doc_url"),
                          .notes = text(data, "notes")};
    if (fields.coa_id) {
        if (const auto stored = coa::get_coa(conn, *fields.coa_id)) {
            fields.order_id = stored->order_id;
            fields.doc_path = stored->doc_path;
            fields.active = stored->active;
        }
    }
    coa::upsert_coa(conn, fields);
    return Written::Imported;
}

// Each model as a whole, through the model store: its rows grouped by their group key, groups
// in the order of their first row, phases by their order. Returns the rows written.
int apply_planning_phase_groups(db::Connection& conn, const std::vector<const OnboardingRow*>& rows,
                                const Progress& progress) {
    std::vector<QString> order;
    std::map<QString, std::vector<const RowData*>> groups;
    for (const OnboardingRow* row : rows) {
        const RowData& data = *row->data;
        const QString key = text(data, "group_key").value_or(QString());
        auto [at, added] = groups.try_emplace(key);
        if (added) order.push_back(key);
        at->second.push_back(&data);
    }
    int written = 0;
    const auto models = static_cast<std::int64_t>(order.size());
    for (std::int64_t at = 0; at < models; ++at) {
        progress.step(at, models);
        std::vector<const RowData*>& phases = groups.at(order[static_cast<std::size_t>(at)]);
        std::stable_sort(phases.begin(), phases.end(), [](const RowData* a, const RowData* b) {
            return value(*a, "phase_order").as_integer().value_or(0) < value(*b, "phase_order").as_integer().value_or(0);
        });
        const RowData& first = *phases.front();
        std::vector<demand_plans::DemandPhase> model;
        for (const RowData* phase : phases) {
            model.push_back({.phase_type = text(*phase, "phase_type").value_or(QString()),
                             .duration_days = value(*phase, "duration_days"),
                             .planned_vials_per_30_days = value(*phase, "planned_vials_per_30_days"),
                             .planned_units_per_30_days = value(*phase, "planned_units_per_30_days"),
                             .units_per_vial = value(*phase, "units_per_vial"),
                             .notes = text(*phase, "notes").value_or(QString())});
        }
        demand_plans::save_plan(conn, required_id(first, "product_id"), text(first, "model_name").value_or(QString()),
                                flag(first, "repeat_model"), flag(first, "is_default"), model);
        written += static_cast<int>(phases.size());
    }
    return written;
}

}  // namespace

ImportOutcome apply_preview(db::Connection& conn, const OnboardingPreview& preview, const Progress& progress) {
    const QString& kind = preview.kind;
    if (!KINDS.contains(kind))
        throw std::invalid_argument(QStringLiteral("Unknown setup import kind: %1").arg(kind).toStdString());
    std::vector<const OnboardingRow*> ready;
    for (const OnboardingRow& row : preview.rows)
        if (row.ready() && row.data) ready.push_back(&row);

    ImportOutcome outcome{.errors = preview.errors};
    db::UnitOfWork unit(conn);
    if (kind == "planning_phases") {
        outcome.imported = apply_planning_phase_groups(conn, ready, progress);
    } else {
        StoredDeliveries deliveries;
        const auto rows = static_cast<std::int64_t>(ready.size());
        for (std::int64_t at = 0; at < rows; ++at) {
            progress.step(at, rows);
            const RowData& data = *ready[static_cast<std::size_t>(at)]->data;
            Written written = Written::Imported;
            if (kind == "clients") written = apply_client(conn, data);
            else if (kind == "inventory") written = apply_inventory(conn, data);
            else if (kind == "planning") written = apply_planning(conn, data);
            else if (kind == "deliveries") written = apply_delivery(conn, data, deliveries);
            else if (kind == "supplier_offerings") written = apply_supplier_offering(conn, data);
            else written = apply_coa(conn, data);
            ++(written == Written::Skipped ? outcome.skipped : outcome.imported);
        }
    }
    unit.commit();
    return outcome;
}

}  // namespace cw::setup_import
