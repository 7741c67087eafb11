/*
 * Turns supplier promo entries, from a web feed, a file or the copy kept in settings, into cards
 * for display, and manages the user's own promos in the local_promo table. All three sources pass
 * through parse_feed_text, so they share one set of checks and one expiry rule. A refresh fetches,
 * stores a non-empty result in the cache and shows it, or falls back to the cache when nothing
 * came; page reads the cache alone, without network. From there an entry can become a group buy
 * campaign, and a local promo can be matched to the clients with reorder alerts.
 */
#include "app/clients/promos.h"

#include "app/clients/franchisee.h"
#include "app/clients/groupbuy.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/core/text.h"
#include "app/net/http.h"
#include "app/stock/product_records.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cw::promos {

namespace {

const QString FEED_URL_KEY = QStringLiteral("promo_feed_url");
// Holds one JSON object, replaced whole by cache_entries and read back by cached_entries.
const QString CACHE_KEY = QStringLiteral("promo_feed_cache");

// A text member trimmed, a number in its shortest decimal form; anything else, and a text
// that trims to nothing, is missing.
std::optional<QString> text_member(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isString()) return text::trimmed_or_none(v.toString());
    // Lets a feed send numbers where text is expected: an id of 12 reads as "12" and passes
    // validate_entry.
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

// A number is cut toward zero, so 12.9 gives 12, while text must be a whole number, so "12.9"
// gives none. Beyond MAX_KIT_THRESHOLD in either direction the threshold counts as missing, but
// the entry itself is kept. Zero and negatives pass here; start_campaign_from_promo raises them to
// 1.
std::optional<std::int64_t> threshold_member(const QJsonObject& o) {
    const QJsonValue v = o.value(QLatin1String("kit_threshold"));
    if (v.isDouble()) {
        const double kits = std::trunc(v.toDouble());
        // Checked before the cast, because converting a double that does not fit the integer type
        // is undefined behaviour.
        if (!std::isfinite(kits) || std::abs(kits) > static_cast<double>(MAX_KIT_THRESHOLD)) return std::nullopt;
        return static_cast<std::int64_t>(kits);
    }
    if (!v.isString()) return std::nullopt;
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString typed = v.toString().trimmed();
    if (!whole.match(typed).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong kits = typed.toLongLong(&ok);
    // The pattern limits the characters but not the length, so a long run of digits can still
    // overflow; ok is false then.
    if (!ok || kits > MAX_KIT_THRESHOLD || kits < -MAX_KIT_THRESHOLD) return std::nullopt;
    return kits;
}

// The calendar day of a stamp as written, in its own offset and not converted to local time:
// "2025-03-01T23:30:00Z" gives 1 March everywhere. When the whole text does not parse as ISO, its
// first ten characters are tried as a plain day.
std::optional<QDate> stamp_date(const std::optional<QString>& stamp) {
    if (!stamp) return std::nullopt;
    QString typed = *stamp;
    if (typed.endsWith(QLatin1Char('Z'))) typed = typed.chopped(1) + QStringLiteral("+00:00");
    if (const QDateTime at = QDateTime::fromString(typed, Qt::ISODate); at.isValid()) return at.date();
    return dates::to_date_or_none(stamp->left(10));
}

// A missing text is written as JSON null, which text_member reads back as missing, so the cache
// round trip keeps the difference between absent and present.
QJsonValue json_text(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(); }

// The member names must stay those validate_entry reads, since cached entries go back through it;
// a name changed on one side only would lose that field, or the whole entry for id, kind or title.
QJsonObject to_json(const Entry& e) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), e.id);
    o.insert(QStringLiteral("kind"), e.kind);
    o.insert(QStringLiteral("title"), e.title);
    o.insert(QStringLiteral("body"), e.body);
    o.insert(QStringLiteral("product_code"), json_text(e.product_code));
    o.insert(QStringLiteral("kit_threshold"),
             e.kit_threshold ? QJsonValue(static_cast<qint64>(*e.kit_threshold)) : QJsonValue());
    o.insert(QStringLiteral("deadline"), json_text(e.deadline));
    o.insert(QStringLiteral("reward_note"), json_text(e.reward_note));
    o.insert(QStringLiteral("channel"), json_text(e.channel));
    o.insert(QStringLiteral("posted_at"), json_text(e.posted_at));
    o.insert(QStringLiteral("expires_at"), json_text(e.expires_at));
    return o;
}

// A card is startable only for a group buy whose code matches a product in this database. The kind
// is tested first, so plain promos cost no query.
std::vector<Card> cards_of(db::Connection& conn, const std::vector<Entry>& entries) {
    std::vector<Card> out;
    out.reserve(entries.size());
    for (const Entry& e : entries)
        out.push_back({.entry = e, .startable = e.is_group_buy() && resolve_product(conn, e.product_code).has_value()});
    return out;
}

std::optional<QString> iso_or_none(const std::optional<QDate>& day) {
    if (!day) return std::nullopt;
    return dates::iso(*day);
}

// A stored discount as the whole percentage it was saved as; none for none or a stored 0.
std::optional<std::int64_t> whole_percent(const std::optional<double>& pct) {
    // Finiteness is tested first because a NaN would pass through the clamp into the cast. Halves
    // round away from zero: 12.5 gives 13, while 0.4 gives 0 and so none.
    if (!pct || !std::isfinite(*pct)) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(std::clamp(std::round(*pct), 0.0, 100.0));
    if (whole == 0) return std::nullopt;
    return whole;
}

// Reads the columns of LOCAL_PROMO_SELECT by name. A NULL active counts as active, the same
// reading the sort in local_promos uses.
LocalPromo local_from_row(const db::Row& r) {
    return {.id = r.integer("id"),
            .title = r.text_or_empty("title"),
            .body = r.text_or_empty("body"),
            .product_id = r.opt_integer("product_id"),
            .product_code = text::non_blank(r.opt_text("code")),
            .discount_pct = whole_percent(r.opt_real("discount_pct")),
            .starts = dates::to_date_or_none(r.opt_text("starts")),
            .ends = dates::to_date_or_none(r.opt_text("ends")),
            .active = r.opt_integer("active").value_or(1) != 0};
}

// The left join keeps promos that have no product, with a NULL code. The text ends in a space so
// that callers can append their WHERE or ORDER BY directly.
const QString LOCAL_PROMO_SELECT = QStringLiteral(
    "SELECT lp.id, lp.title, lp.body, lp.product_id, p.code, lp.discount_pct, lp.starts, lp.ends, lp.active "
    "FROM local_promo lp LEFT JOIN product p ON p.id = lp.product_id ");

}  // namespace

// Only id, title and a known kind are required; without one of them the entry is dropped. Other
// members that are absent or of the wrong type just read as missing. The kind is compared exactly
// after trimming, so "Promo" is refused.
std::optional<Entry> validate_entry(const QJsonValue& raw) {
    if (!raw.isObject()) return std::nullopt;
    const QJsonObject o = raw.toObject();
    const auto id = text_member(o, "id");
    const auto kind = text_member(o, "kind");
    const auto title = text_member(o, "title");
    if (!id || !title || !kind || (*kind != QStringLiteral("promo") && *kind != QStringLiteral("group_buy")))
        return std::nullopt;
    return Entry{.id = *id,
                 .kind = *kind,
                 .title = *title,
                 .body = text_member(o, "body").value_or(QString()),
                 .product_code = text_member(o, "product_code"),
                 .kit_threshold = threshold_member(o),
                 .deadline = text_member(o, "deadline"),
                 .reward_note = text_member(o, "reward_note"),
                 .channel = text_member(o, "channel"),
                 .posted_at = text_member(o, "posted_at"),
                 .expires_at = text_member(o, "expires_at")};
}

// The expiry day itself still counts: an entry expiring on 10 March is gone from 11 March. An
// entry with no expiry, or one that names no day, does not expire.
bool expired(const Entry& entry, const QDate& today) {
    const auto until = stamp_date(entry.expires_at);
    return until && *until < today;
}

// Accepts a bare array or an object holding the array under "promos" or "entries". A bad or
// expired entry is skipped without affecting its neighbours, and feed order is kept.
std::vector<Entry> parse_entries(const QJsonValue& feed, const std::optional<QDate>& today) {
    QJsonValue list = feed;
    if (feed.isObject()) {
        const QJsonObject o = feed.toObject();
        list = o.value(QStringLiteral("promos"));
        // An empty "promos" also falls through to "entries", the member cache_entries writes. A
        // "promos" of another type does not, and yields nothing.
        if (list.isUndefined() || list.isNull() || (list.isArray() && list.toArray().isEmpty()))
            list = o.value(QStringLiteral("entries"));
    }
    if (!list.isArray()) return {};
    const QDate day = dates::today_or(today);
    std::vector<Entry> out;
    for (const QJsonValue& raw : list.toArray())
        if (auto e = validate_entry(raw); e && !expired(*e, day)) out.push_back(std::move(*e));
    return out;
}

// The shared entry point for bytes from the network, a file and the cache. Malformed input gives
// an empty list, not an exception, so callers cannot tell it from a feed with no current entries.
std::vector<Entry> parse_feed_text(const QByteArray& bytes, const std::optional<QDate>& today) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // The decoding runs when its result is assigned to the string above, so the error state means
    // something only after that line.
    if (utf8.hasError()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return {};
    if (doc.isArray()) return parse_entries(doc.array(), today);
    if (doc.isObject()) return parse_entries(doc.object(), today);
    return {};
}

// Blocks until the reply or the timeout. A bad address, a failed request, a status outside 200 to
// 299 and an unreadable body all give an empty list, which settle_fetch takes as the cue to show
// the cache.
std::vector<Entry> fetch_feed(const QString& address, std::chrono::milliseconds timeout,
                              const std::optional<QDate>& today) {
    const QString typed = address.trimmed();
    if (typed.isEmpty() || timeout.count() <= 0) return {};
    const QUrl url(typed, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) ||
        url.host().isEmpty())
        return {};
    try {
        const net::Outcome outcome = net::get({.url = url,
                                               .headers = {{"Accept", "application/json"}},
                                               .timeout = timeout,
                                               .max_bytes = MAX_FEED_BYTES});
        if (!outcome.reply || outcome.reply->status < 200 || outcome.reply->status >= 300) return {};
        return parse_feed_text(outcome.reply->body, today);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<Entry> load_feed_file(const QString& path, const std::optional<QDate>& today) {
    QString local = path.trimmed();
    if (local.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) local = QUrl(local).toLocalFile();
    if (local.isEmpty()) return {};
    QFile file(local);
    // Refuses an oversized file before reading it. The loop below checks the cap again on the
    // bytes actually read, as a file can grow after this or report no useful size.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FEED_BYTES) return {};
    // Read in blocks as far as the file goes: a buffer of the whole cap for every read made
    // each small feed as slow to read as the largest.
    QByteArray bytes;
    char block[16 * 1024];
    // Stops at most one block past the cap, which is enough for the check after the loop to see
    // that the file is too large.
    while (bytes.size() <= MAX_FEED_BYTES) {
        const qint64 n = file.read(block, sizeof block);
        if (n <= 0) break;
        bytes.append(block, n);
    }
    if (bytes.size() > MAX_FEED_BYTES) return {};
    return parse_feed_text(bytes, today);
}

// Replaces the whole cache. The cached_at stamp is UTC and plays no part in reading the entries
// back.
void cache_entries(db::Connection& conn, const std::vector<Entry>& entries) {
    QJsonArray list;
    for (const Entry& e : entries) list.append(to_json(e));
    QJsonObject cache;
    cache.insert(QStringLiteral("cached_at"),
                 QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00"));
    cache.insert(QStringLiteral("entries"), list);
    settings::set_setting(conn, CACHE_KEY, QString::fromUtf8(QJsonDocument(cache).toJson(QJsonDocument::Compact)));
}

// Parsed anew on each call against the given day, so entries that have expired since they were
// cached drop out here.
std::vector<Entry> cached_entries(db::Connection& conn, const std::optional<QDate>& today) {
    return parse_feed_text(settings::get_text(conn, CACHE_KEY).toUtf8(), today);
}

std::optional<std::int64_t> resolve_product(db::Connection& conn, const std::optional<QString>& code) {
    const auto typed = code ? text::trimmed_or_none(*code) : std::nullopt;
    if (!typed) return std::nullopt;
    // Codes may repeat: an active product wins over an inactive one, then the lowest id. With id 3
    // inactive and id 7 active under one code, the result is 7.
    const auto id = conn.scalar("SELECT id FROM product WHERE code = ? ORDER BY active = 1 DESC, id LIMIT 1", {*typed});
    if (!id) return std::nullopt;
    return id->as_integer();
}

// Takes entries already fetched, so it touches only the database. An empty fetch leaves the cache
// as it was and shows it, with from_cache set.
FeedState settle_fetch(db::Connection& conn, const std::vector<Entry>& fetched, const std::optional<QDate>& today) {
    if (!fetched.empty()) {
        try {
            cache_entries(conn, fetched);
        } catch (const std::exception&) {
            // The live entries are shown all the same; the cache keeps the last good ones.
        }
        return {.cards = cards_of(conn, fetched), .from_cache = false};
    }
    return {.cards = cards_of(conn, cached_entries(conn, today)), .from_cache = true};
}

FeedState refresh_feed(db::Connection& conn, const std::optional<QString>& address, const std::optional<QDate>& today) {
    // A given address, even a blank one, takes the place of the stored one; a blank one fetches
    // nothing and so shows the cache.
    const QString url = address.value_or(settings::get_text(conn, FEED_URL_KEY));
    return settle_fetch(conn, fetch_feed(url, std::chrono::seconds(6), today), today);
}

// Returns nullopt before writing anything when the code matches no product. The product is looked
// up again here rather than taken from the card, whose startable flag may be out of date by now.
std::optional<StartedCampaign> start_campaign_from_promo(db::Connection& conn, const Entry& entry) {
    const auto product = resolve_product(conn, entry.product_code);
    if (!product) return std::nullopt;
    // Outside input must not show "threshold met" at once: no threshold means one kit.
    const std::int64_t threshold = std::max<std::int64_t>(1, entry.kit_threshold.value_or(1));
    // A deadline that names no calendar day is no deadline, rather than a refused campaign.
    const auto deadline = entry.deadline ? dates::to_date_or_none(entry.deadline->left(10)) : std::nullopt;
    // Opened only once every value is settled, so the unit covers just the save. A deadline of
    // "2025-04-30T12:00" reaches it as "2025-04-30".
    db::UnitOfWork unit(conn);
    const std::int64_t id = groupbuy::save_campaign(
        conn, {.name = entry.title.trimmed().isEmpty() ? QStringLiteral("Supplier group buy") : entry.title,
               .product_id = *product,
               .kit_threshold = threshold,
               .deadline = deadline && dates::in_iso_range(*deadline) ? dates::iso(*deadline) : QString(),
               .reward_note = entry.reward_note.value_or(QString()),
               .channel = entry.channel.value_or(groupbuy::BUILTIN_CHANNELS[0])});
    unit.commit();
    return StartedCampaign{.campaign_id = id, .product_id = *product};
}

// Active promos first, then the newest id first within each group.
std::vector<LocalPromo> local_promos(db::Connection& conn) {
    std::vector<LocalPromo> out;
    for (const db::Row& r : conn.query(LOCAL_PROMO_SELECT + QStringLiteral("ORDER BY COALESCE(lp.active, 1) != 0 DESC, lp.id DESC")))
        out.push_back(local_from_row(r));
    return out;
}

std::optional<LocalPromo> local_promo(db::Connection& conn, std::int64_t id) {
    const auto row = conn.query_one(LOCAL_PROMO_SELECT + QStringLiteral("WHERE lp.id = ?"), {id});
    if (!row) return std::nullopt;
    return local_from_row(*row);
}

// Updates the promo with the given id, or inserts a new one when there is none, and returns its
// id. All checks run before the unit of work opens, so a refused promo writes nothing; each
// refusal throws std::invalid_argument with a message.
std::int64_t save_local_promo(db::Connection& conn, const LocalPromoFields& fields, const std::optional<std::int64_t>& id) {
    const auto title = text::trimmed_or_none(fields.title);
    if (!title) throw std::invalid_argument("Give the promo a title.");
    if (fields.discount_pct < 0 || fields.discount_pct > 100)
        throw std::invalid_argument("The discount must be a whole percentage from 0 to 100.");
    if (fields.product_id && !products::product_choice(conn, *fields.product_id))
        throw std::invalid_argument("The promo's product no longer exists.");
    for (const auto& day : {fields.starts, fields.ends})
        if (day && !dates::in_iso_range(*day)) throw std::invalid_argument("The promo's dates must be calendar days.");
    // Without this check an update of a deleted promo would match no row and still look like a
    // success.
    if (id && !local_promo(conn, *id)) throw std::invalid_argument("That promo no longer exists.");

    // The order must match the placeholders of both statements below; the update appends the id
    // last for its WHERE. A discount of 0 is stored as NULL, so it reads back as no discount.
    db::Params values = {*title,
                         fields.body.trimmed(),
                         fields.product_id,
                         fields.discount_pct == 0 ? db::Value() : db::Value(fields.discount_pct),
                         iso_or_none(fields.starts),
                         iso_or_none(fields.ends),
                         fields.active ? 1 : 0};
    db::UnitOfWork unit(conn);
    std::int64_t saved = 0;
    if (id) {
        values.emplace_back(*id);
        conn.exec("UPDATE local_promo SET title = ?, body = ?, product_id = ?, discount_pct = ?, starts = ?, ends = ?, "
                  "active = ? WHERE id = ?",
                  values);
        saved = *id;
    } else {
        conn.exec("INSERT INTO local_promo(title, body, product_id, discount_pct, starts, ends, active) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?)",
                  values);
        // Must be read before anything else is inserted on this connection, or it would name
        // another row.
        saved = conn.last_insert_id();
    }
    unit.commit();
    return saved;
}

// An id that no longer exists deletes nothing and is not an error.
void delete_local_promo(db::Connection& conn, std::int64_t id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM local_promo WHERE id = ?", {id});
    unit.commit();
}

Page page(db::Connection& conn, const std::optional<QDate>& today) {
    return {.feed_url = settings::get_text(conn, FEED_URL_KEY).trimmed(),
            .cached = cards_of(conn, cached_entries(conn, today)),
            .local = local_promos(conn)};
}

// Lists the current reorder alerts that the promo concerns, or nullopt when the promo does not
// exist. There is one recipient per alert, so a client with alerts for several products can appear
// more than once under a promo without a product.
std::optional<Audience> audience(db::Connection& conn, std::int64_t promo_id, const std::optional<QDate>& today) {
    const auto promo = local_promo(conn, promo_id);
    if (!promo) return std::nullopt;
    Audience out{.title = promo->title};
    // Stays unset only for a promo with no product, which then reaches every alert. A product
    // whose code is missing still sets the filter, so such a promo does not widen to all clients.
    if (promo->product_id) out.product_code = promo->product_code.value_or(QString());
    for (const franchisee::ReorderAlert& a : franchisee::reorder_alerts(conn, today)) {
        if (out.product_code && a.product_code != *out.product_code) continue;
        out.recipients.push_back({.name = a.name,
                                  .product_code = a.product_code,
                                  .reorder_date = a.reorder_date.isValid() ? std::optional(a.reorder_date) : std::nullopt,
                                  .days_until_runout = a.days_until_runout,
                                  .urgency = a.urgency});
    }
    return out;
}

}  // namespace cw::promos
