// Promotions: a supplier's read-only promo feed and the operator's own local promos.
//
// The feed is a JSON document the supplier publishes: a list of entries, or an object holding
// it under `promos` (or, when that is missing or empty, under `entries`). Each entry is a
// plain promo, only shown, or a group buy, which starts the group-buy campaign in one step.
// The request is one plain GET that carries nothing about the operator's clients. Reading
// outside input never raises: a bad document or entry is dropped, a failed fetch is an empty
// list. The last good entries are kept in the setting `promo_feed_cache` so that an offline
// start still shows them.
//
// Local promos are rows of `local_promo`, kept only on this machine, with the clients to send
// one to ranked by reorder urgency.
#pragma once

#include "app/core/db.h"

#include <QByteArray>
#include <QDate>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace cw::promos {

// ---------------------------------------------------------------- the supplier's feed

// A feed threshold beyond this many kits is no threshold a supplier means: it reads as missing.
inline constexpr std::int64_t MAX_KIT_THRESHOLD = 1'000'000;

// One feed entry, normalised. Every text is trimmed; a blank one is missing.
struct Entry {
    QString id{};     // required
    QString kind{};   // required: exactly "promo" or "group_buy"
    QString title{};  // required
    QString body{};   // empty when missing
    std::optional<QString> product_code{};
    std::optional<std::int64_t> kit_threshold{};  // a number truncated toward zero, or a text of a sign and digits
    std::optional<QString> deadline{};            // 'YYYY-MM-DD' or longer ISO text
    std::optional<QString> reward_note{};
    std::optional<QString> channel{};
    std::optional<QString> posted_at{};  // carried, not used
    std::optional<QString> expires_at{};

    bool is_group_buy() const { return kind == QStringLiteral("group_buy"); }
    bool operator==(const Entry&) const = default;
};

// The entry one raw JSON value holds, or none when it is not an object or lacks a required
// member. A number where text is expected is taken in its shortest decimal form ("17");
// a boolean is no text and no threshold.
std::optional<Entry> validate_entry(const QJsonValue& raw);

// Whether the entry has expired by `today`: its `expires_at` gives a date (an ISO date-time's
// date as written, else the first ten characters) and that date is before `today`.
bool expired(const Entry& entry, const QDate& today);

// The valid entries of a decoded feed that have not expired, in feed order.
std::vector<Entry> parse_entries(const QJsonValue& feed, const std::optional<QDate>& today = std::nullopt);
// The same from a document's bytes: UTF-8 JSON, else no entries.
std::vector<Entry> parse_feed_text(const QByteArray& bytes, const std::optional<QDate>& today = std::nullopt);

// A reply or file beyond this size holds no feed.
inline constexpr qint64 MAX_FEED_BYTES = 2 * 1024 * 1024;

// One GET of an http or https address with only `Accept: application/json`, its 2xx body read
// as a feed. A blank address or one of another scheme makes no request; any failure (no
// connection, the time limit, an HTTP error, a body that is no feed) is an empty list. Touches
// neither the database nor a widget, so it runs on a worker.
std::vector<Entry> fetch_feed(const QString& address, std::chrono::milliseconds timeout = std::chrono::seconds(6),
                              const std::optional<QDate>& today = std::nullopt);

// The feed in a local UTF-8 JSON file, given as a path or a file:// address; any error is an
// empty list.
std::vector<Entry> load_feed_file(const QString& path, const std::optional<QDate>& today = std::nullopt);

// Stores the entries as the cache (a JSON object of `cached_at`, the UTC time with its +00:00
// offset, and `entries`), committing as every settings write does.
void cache_entries(db::Connection& conn, const std::vector<Entry>& entries);
// The cached entries read again through the feed's rules, so one expired since is dropped;
// an empty or unreadable cache is an empty list.
std::vector<Entry> cached_entries(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// The product a feed code names: the active product with that code, else any product with
// it; none for a blank or unknown code.
std::optional<std::int64_t> resolve_product(db::Connection& conn, const std::optional<QString>& code);

// An entry as the Promos page shows it.
struct Card {
    Entry entry{};
    bool startable = false;  // a group buy whose product code resolves
};

// What the feed half of the page shows after a fetch's result (or without one).
struct FeedState {
    std::vector<Card> cards{};
    bool from_cache = false;
};

// A fetch's result settled on the thread that owns `conn`: entries are cached and shown (a
// cache write that fails leaves the stored cache as it was and is not the caller's failure);
// without any, the cached entries are shown, from cache.
FeedState settle_fetch(db::Connection& conn, const std::vector<Entry>& fetched,
                       const std::optional<QDate>& today = std::nullopt);

// Fetch (the setting `promo_feed_url` unless an address is given) and settle, in one call.
FeedState refresh_feed(db::Connection& conn, const std::optional<QString>& address = std::nullopt,
                       const std::optional<QDate>& today = std::nullopt);

// The campaign a promo started and the product it pools.
struct StartedCampaign {
    std::int64_t campaign_id = 0;
    std::int64_t product_id = 0;
};

// Saves the group-buy campaign from an entry (groupbuy::save_campaign: the active campaign is
// replaced in place), as one unit of work that joins a caller's: its title or "Supplier group
// buy"; its threshold, or 1 when missing, 0 or negative; its deadline's first ten characters
// when they are a calendar day; its reward note; its channel or "China Warehouse". None, with
// nothing written, when the product code does not resolve.
std::optional<StartedCampaign> start_campaign_from_promo(db::Connection& conn, const Entry& entry);

// ---------------------------------------------------------------- the operator's own promos

struct LocalPromo {
    std::int64_t id = 0;
    QString title{};
    QString body{};
    std::optional<std::int64_t> product_id{};  // none for any product
    std::optional<QString> product_code{};     // none for any product or one gone
    std::optional<std::int64_t> discount_pct{};  // 1 to 100
    std::optional<QDate> starts{};
    std::optional<QDate> ends{};
    bool active = true;
};

// Every local promo, active ones first, then newest first.
std::vector<LocalPromo> local_promos(db::Connection& conn);
// One local promo; none for an unknown id.
std::optional<LocalPromo> local_promo(db::Connection& conn, std::int64_t id);

// What a promo is saved with.
struct LocalPromoFields {
    QString title{};  // trimmed; required
    QString body{};   // trimmed
    std::optional<std::int64_t> product_id{};
    std::int64_t discount_pct = 0;  // 0 to 100; 0 is stored as none
    std::optional<QDate> starts{};
    std::optional<QDate> ends{};
    bool active = true;
};

// Updates the promo with `id` or inserts a new one (as one unit of work that joins a
// caller's); returns its id. A blank title, a discount outside 0 to 100, a product that does
// not exist, an unknown id or a date ISO text cannot write is refused with
// std::invalid_argument before anything is written.
std::int64_t save_local_promo(db::Connection& conn, const LocalPromoFields& fields,
                              const std::optional<std::int64_t>& id = std::nullopt);
// Deletes the promo (nothing refers to one); an unknown id changes nothing.
void delete_local_promo(db::Connection& conn, std::int64_t id);

// Everything the Promos page shows, read in one call.
struct Page {
    QString feed_url{};  // trimmed; empty means no feed
    std::vector<Card> cached{};
    std::vector<LocalPromo> local{};
};
Page page(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// A client to send a promo to: one of today's reorder alerts.
struct Recipient {
    QString name{};
    QString product_code{};
    std::optional<QDate> reorder_date{};
    long long days_until_runout = 0;
    QString urgency{};  // 'overdue', 'due_now', 'soon' or 'ok'
};

// Who to send a promo to: today's reorder alerts of every urgency, most urgent first, only
// those of the promo's product when it names one. None for an unknown promo.
struct Audience {
    QString title{};
    std::optional<QString> product_code{};  // set when the alerts are filtered to it
    std::vector<Recipient> recipients{};
};
std::optional<Audience> audience(db::Connection& conn, std::int64_t promo_id,
                                 const std::optional<QDate>& today = std::nullopt);

}  // namespace cw::promos
