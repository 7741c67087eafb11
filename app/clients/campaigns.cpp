/*
 * Outreach runs in two halves that meet in `Recipient`. `build_audience` picks one alert per
 * person, joins it to the contact columns, then filters and sorts. The renderers split a template
 * into pieces with `parse` and fill them in for each recipient. All grammar errors are thrown by
 * `parse`, before any text is produced, so the batch functions parse once up front and a bad
 * template yields no partial result. Only `mark_contacted` and `store_template` write, and neither
 * is called by the code that builds messages.
 */
#include "app/clients/campaigns.h"

#include "app/clients/groupbuy.h"
#include "app/core/dates.h"
#include "app/core/settings.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace cw::campaigns {

// `Recipient::channel_value` ties positions 0, 1 and 2 to phone, email and venmo, so reordering
// this list means changing it too. The order is also the fallback order of `best_channel`.
const QStringList CHANNELS = {QStringLiteral("text"), QStringLiteral("email"), QStringLiteral("venmo")};

// The strings are compared exactly with an alert's urgency. No list switches the filter off; an
// empty list would instead match no one.
const std::vector<UrgencyPreset> URGENCY_PRESETS = {
    {QStringLiteral("Due or overdue"), QStringList{QStringLiteral("overdue"), QStringLiteral("due_now")}},
    {QStringLiteral("Due, overdue, or soon"),
     QStringList{QStringLiteral("overdue"), QStringLiteral("due_now"), QStringLiteral("soon")}},
    {QStringLiteral("Everyone"), std::nullopt},
};

// Uses only tokens that `tokens_of` supplies for each recipient, so it never leaves a token in
// braces.
const QString DEFAULT_TEMPLATE = QStringLiteral(
    "Hey {first_name} \u2014 by my math your {product} runs low around {reorder_date}. "
    "Want me to set aside your next order?");

// Changing this key would orphan templates already saved under it, and `stored_template` would
// fall back to the default.
const QString TEMPLATE_SETTING = QStringLiteral("campaign_template");

namespace {

// Days until runout that order a recipient without any.
constexpr long long NO_DAYS = 9999;

// Lower is more urgent: overdue 0, due_now 1, soon 2, ok 3. No urgency and an unknown word both
// give 4, so they sort last.
int urgency_rank(const std::optional<QString>& urgency) {
    if (!urgency) return 4;
    static const QStringList ranked = {QStringLiteral("overdue"), QStringLiteral("due_now"), QStringLiteral("soon"),
                                       QStringLiteral("ok")};
    const auto rank = ranked.indexOf(*urgency);
    return rank < 0 ? 4 : static_cast<int>(rank);
}

// ---------------------------------------------------------------- the template grammar

// A template read once: literal text and token names in order.
struct Piece {
    // The literal text, or the token's name without its braces when `token` is true.
    QString text;
    bool token = false;
};

[[noreturn]] void malformed(const QString& sentence) { throw TemplateError(sentence.toStdString()); }

// The empty name must be tested first: `all_of` is true for an empty range, so `{}` would
// otherwise be reported as a number.
void check_token_name(const QString& name) {
    if (name.isEmpty())
        malformed(QStringLiteral(
            "The message has empty braces {}: put a token between them, such as {first_name}, or write {{ and }} "
            "for braces of their own."));
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        malformed(QStringLiteral("The message has a number between braces ({%1}): put a token between them, such as "
                                 "{first_name}.")
                      .arg(name));
    // A "{" can turn up here because a name runs to the next "}", as in "{a{b}". The two-argument
    // `arg` fills both places in one pass, so a "%2" inside the name is not replaced.
    for (const QChar c : QStringLiteral("{}:!.["))
        if (name.contains(c))
            malformed(QStringLiteral("The message has \u201c{%1}\u201d: a token is a plain name such as "
                                     "{first_name}, without %2 in it.")
                          .arg(name, QString(c)));
}

// Reads left to right, pairing braces as they come. "Hi {name}, {{x}}" gives the literal "Hi ",
// the token `name` and the literal ", {x}". In "{{{name}}}" the first two braces make one literal
// brace, the third opens the token, and the last two make the closing literal.
std::vector<Piece> parse(const QString& message_template) {
    std::vector<Piece> pieces;
    QString literal;
    const qsizetype n = message_template.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = message_template[i];
        // True for any repeated character, such as the "ll" in "Hello"; it only matters for
        // braces, which is why the skip below asks for them again.
        const bool doubled = i + 1 < n && message_template[i + 1] == c;
        if (c == QLatin1Char('{') && !doubled) {
            const qsizetype close = message_template.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0)
                malformed(QStringLiteral("The message has a \u201c{\u201d without its \u201c}\u201d: finish the "
                                         "token, or write {{ for a brace of its own."));
            const QString name = message_template.mid(i + 1, close - i - 1);
            check_token_name(name);
            // Closes the literal gathered so far and empties it for the text after the token; two
            // adjacent tokens leave no empty piece between them.
            if (!literal.isEmpty()) pieces.push_back({std::exchange(literal, {}), false});
            pieces.push_back({name, true});
            // The loop's own step then moves past the closing brace, which would otherwise be
            // taken for an unmatched one.
            i = close;
        } else if (c == QLatin1Char('}') && !doubled) {
            malformed(QStringLiteral("The message has a \u201c}\u201d without its \u201c{\u201d: write }} for a "
                                     "brace of its own."));
        } else {
            literal += c;
            if (doubled && (c == QLatin1Char('{') || c == QLatin1Char('}'))) ++i;
        }
    }
    if (!literal.isEmpty()) pieces.push_back({literal, false});
    return pieces;
}

// Missing values go in as empty text rather than being left out: a known token without a value
// vanishes from the message, while an unknown one keeps its braces.
Tokens tokens_of(const Recipient& r, const Tokens& extra) {
    Tokens tokens = {
        {QStringLiteral("name"), r.name},
        {QStringLiteral("first_name"), r.first_name()},
        {QStringLiteral("product"), r.product_code.value_or(QString())},
        {QStringLiteral("reorder_date"), r.reorder_date ? dates::iso(*r.reorder_date) : QString()},
        {QStringLiteral("days_left"), r.days_until_runout ? QString::number(*r.days_until_runout) : QString()},
    };
    // Assignment, not insertion, so an extra token replaces the recipient's own of the same name.
    for (const auto& [name, value] : extra) tokens[name] = value;
    return tokens;
}

// Values are copied in and not parsed again, so braces inside a name or a reward note appear as
// they are and cannot throw.
QString render(const std::vector<Piece>& pieces, const Recipient& recipient, const Tokens& extra) {
    const Tokens tokens = tokens_of(recipient, extra);
    QString out;
    for (const Piece& piece : pieces) {
        if (!piece.token) {
            out += piece.text;
        } else if (const auto it = tokens.find(piece.text); it != tokens.end()) {
            out += it->second;
        } else {
            out += QLatin1Char('{') + piece.text + QLatin1Char('}');
        }
    }
    return out;
}

bool holds_text(const std::optional<QString>& value) { return value && !value->trimmed().isEmpty(); }

}  // namespace

// ---------------------------------------------------------------- Recipient

QString Recipient::first_name() const { return name.simplified().section(QLatin1Char(' '), 0, 0); }

// Matches the channel name exactly; trimming and lower-casing is left to the caller, as
// `best_channel` does.
std::optional<QString> Recipient::channel_value(const QString& channel) const {
    if (channel == CHANNELS[0]) return phone;
    if (channel == CHANNELS[1]) return email;
    if (channel == CHANNELS[2]) return venmo;
    return std::nullopt;
}

bool Recipient::filled(const QString& channel) const { return holds_text(channel_value(channel)); }

QStringList Recipient::missing_channels() const {
    QStringList missing;
    for (const QString& channel : CHANNELS)
        if (!filled(channel)) missing << channel;
    return missing;
}

// Fewer missing channels than there are channels means at least one is filled.
bool Recipient::reachable() const { return missing_channels().size() < CHANNELS.size(); }

// A result always names a filled channel, so `channel_value` of it holds a value; `messages_blob`
// relies on that.
std::optional<QString> Recipient::best_channel() const {
    if (preferred_channel) {
        // A stored "Email " thus counts as "email", and the cleaned form is what gets returned.
        const QString preferred = preferred_channel->trimmed().toLower();
        if (CHANNELS.contains(preferred) && filled(preferred)) return preferred;
    }
    for (const QString& channel : CHANNELS)
        if (filled(channel)) return channel;
    return std::nullopt;
}

// ---------------------------------------------------------------- the audience

std::vector<Recipient> build_audience(db::Connection& conn, const AudienceOptions& options) {
    const QDate today = dates::today_or(options.today);
    const std::vector<franchisee::ReorderAlert> alerts =
        options.alerts ? *options.alerts : franchisee::reorder_alerts(conn, today);

    // Alerts are matched by product code, so the id is translated first. If the product does not
    // exist or has no code, `code` stays empty and every alert is skipped below.
    std::optional<QString> code;
    if (options.product_id)
        if (const auto row = conn.query_one(QStringLiteral("SELECT code FROM product WHERE id = ?"), {*options.product_id}))
            code = row->opt_text("code");

    // The most urgent alert of each person; on a tie the one met first stays.
    const auto key = [](const franchisee::ReorderAlert& a) {
        // Pairs compare rank first, then days: an overdue alert beats a due_now one whatever their
        // days, and of two overdue ones that with -3 days beats that with -1.
        return std::pair(urgency_rank(a.urgency), a.days_until_runout);
    };
    // Holds pointers into `alerts`, which must therefore stay unchanged until the recipients are
    // filled in.
    std::unordered_map<std::int64_t, const franchisee::ReorderAlert*> kept;
    for (const franchisee::ReorderAlert& a : alerts) {
        if (options.product_id && (!code || a.product_code != *code)) continue;
        auto [it, added] = kept.try_emplace(a.person_id, &a);
        // Strictly less, so an equal alert does not displace the one met first.
        if (!added && key(a) < key(*it->second)) it->second = &a;
    }

    // A NULL product id switches the product condition off. EXISTS rather than a join keeps a
    // person with several matching stack items to one row. The parameters are positional: the
    // paused flag, then the product id three times.
    const std::vector<db::Row> people = conn.query(
        QStringLiteral("SELECT p.id, p.name, p.stage, p.phone, p.email, p.venmo, p.preferred_channel, "
                       "p.last_contacted, pr.code AS primary_code "
                       "FROM person p LEFT JOIN product pr ON pr.id = p.product_id "
                       "WHERE (p.stage = 'active' OR (? AND p.stage = 'paused')) "
                       "AND (? IS NULL OR p.product_id = ? OR EXISTS "
                       "(SELECT 1 FROM stack_item s WHERE s.person_id = p.id AND s.product_id = ?)) "
                       "ORDER BY p.name, p.id"),
        {options.include_paused, options.product_id, options.product_id, options.product_id});

    std::vector<Recipient> audience;
    for (const db::Row& p : people) {
        const std::int64_t id = p.integer("id");
        const auto found = kept.find(id);
        const franchisee::ReorderAlert* alert = found == kept.end() ? nullptr : found->second;
        // With an urgency list, a client without an alert is dropped; without one, such clients
        // stay in with no urgency.
        if (options.urgencies && (!alert || !options.urgencies->contains(alert->urgency))) continue;
        const std::optional<QString> last_contacted = p.opt_text("last_contacted");
        if (options.skip_contacted_days > 0) {
            if (const auto day = dates::to_date_or_none(last_contacted)) {
                // With 7 days to skip, someone contacted 6 days ago is left out and someone
                // contacted 7 days ago stays. A future date gives a negative number and stays too.
                const qint64 ago = day->daysTo(today);
                if (ago >= 0 && ago < options.skip_contacted_days) continue;
            }
        }
        Recipient r{.person_id = id,
                    .name = p.text_or_empty("name"),
                    .stage = p.text_or_empty("stage"),
                    .product_code = p.opt_text("primary_code"),
                    .phone = p.opt_text("phone"),
                    .email = p.opt_text("email"),
                    .venmo = p.opt_text("venmo"),
                    .preferred_channel = p.opt_text("preferred_channel"),
                    .last_contacted = last_contacted};
        // The alert's product replaces the primary one, so {product} names what is running low,
        // along with that alert's date and days.
        if (alert) {
            r.product_code = alert->product_code;
            r.urgency = alert->urgency;
            r.reorder_date = alert->reorder_date;
            r.days_until_runout = alert->days_until_runout;
        }
        audience.push_back(std::move(r));
    }
    // Stable, so recipients equal in urgency, days and name keep the query's order by id, and the
    // list is the same from run to run.
    std::stable_sort(audience.begin(), audience.end(), [](const Recipient& a, const Recipient& b) {
        const auto order = [](const Recipient& r) {
            return std::tuple(urgency_rank(r.urgency), r.days_until_runout.value_or(NO_DAYS));
        };
        if (order(a) != order(b)) return order(a) < order(b);
        return a.name < b.name;
    });
    return audience;
}

// ---------------------------------------------------------------- messages

QString render_message(const QString& message_template, const Recipient& recipient, const Tokens& extra) {
    return render(parse(message_template), recipient, extra);
}

// No campaign gives no tokens at all, so {deadline} stays visible in the message; a campaign with
// a NULL deadline gives an empty one, so it disappears.
Tokens campaign_context(db::Connection& conn) {
    const auto row = groupbuy::active_campaign(conn);
    if (!row) return {};
    return {{QStringLiteral("deadline"), row->text_or_empty("deadline")},
            {QStringLiteral("reward"), row->text_or_empty("reward_note")}};
}

void mark_contacted(db::Connection& conn, const std::vector<std::int64_t>& person_ids, const std::optional<QDate>& when) {
    const QDate day = dates::today_or(when);
    if (!dates::in_iso_range(day)) throw std::invalid_argument("The day to mark clients contacted is not a date.");
    db::UnitOfWork unit(conn);
    // Every id is checked before the first update, so one unknown id leaves nobody marked. An id
    // listed twice is simply written twice with the same day.
    for (const std::int64_t id : person_ids)
        if (!conn.query_one(QStringLiteral("SELECT 1 FROM person WHERE id = ?"), {id}))
            throw std::invalid_argument("No client has the id " + std::to_string(id) + "; nobody was marked contacted.");
    for (const std::int64_t id : person_ids)
        conn.exec(QStringLiteral("UPDATE person SET last_contacted = ?, updated_at = datetime('now') WHERE id = ?"),
                  {dates::iso(day), id});
    unit.commit();
}

QString messages_blob(const std::vector<Recipient>& recipients, const QString& message_template, const Tokens& extra) {
    // Parsed before the loop, so a malformed template throws even when there are no recipients.
    const std::vector<Piece> pieces = parse(message_template);
    QStringList blocks;
    for (const Recipient& r : recipients) {
        QString head = QStringLiteral("\u2014 ") + r.name;
        if (const auto channel = r.best_channel())
            head += QStringLiteral(" (%1: %2)").arg(*channel, r.channel_value(*channel)->trimmed());
        else
            head += QStringLiteral(" (no contact on file)");
        blocks << head + QLatin1Char('\n') + render(pieces, r, extra);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

csv::Rows csv_rows(const std::vector<Recipient>& recipients, const QString& message_template, const Tokens& extra) {
    const std::vector<Piece> pieces = parse(message_template);
    // Columns are matched by position alone: a change to this header needs the same change in the
    // row built below.
    csv::Rows rows = {{"name", "product", "urgency", "reorder_date", "phone", "email", "venmo", "preferred_channel",
                       "last_contacted", "message"}};
    for (const Recipient& r : recipients) {
        const auto field = [](const std::optional<QString>& value) { return value.value_or(QString()); };
        rows.push_back({r.name, field(r.product_code), field(r.urgency),
                        r.reorder_date ? dates::iso(*r.reorder_date) : QString(), field(r.phone), field(r.email),
                        field(r.venmo), field(r.preferred_channel), field(r.last_contacted),
                        render(pieces, r, extra)});
    }
    return rows;
}

QString csv_text(const std::vector<Recipient>& recipients, const QString& message_template, const Tokens& extra) {
    return QString::fromUtf8(csv::write(csv_rows(recipients, message_template, extra)));
}

// Applies the same white-space test as `Recipient::filled`, so a person listed here is one whose
// `Recipient` would not be reachable.
std::set<std::int64_t> missing_contact_ids(db::Connection& conn) {
    std::set<std::int64_t> ids;
    for (const db::Row& p : conn.query(QStringLiteral("SELECT id, phone, email, venmo FROM person")))
        if (!holds_text(p.opt_text("phone")) && !holds_text(p.opt_text("email")) && !holds_text(p.opt_text("venmo")))
            ids.insert(p.integer("id"));
    return ids;
}

// ---------------------------------------------------------------- the stored template

QString stored_template(db::Connection& conn) {
    const QString stored = settings::get_text(conn, TEMPLATE_SETTING);
    return stored.isEmpty() ? DEFAULT_TEMPLATE : stored;
}

void store_template(db::Connection& conn, const QString& message_template) {
    // Only trims. The grammar is checked when a message is rendered, not when the template is
    // stored.
    settings::set_setting(conn, TEMPLATE_SETTING, message_template.trimmed());
}

}  // namespace cw::campaigns
