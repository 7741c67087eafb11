// The supplier promo feed over a real database and a local server: entries normalised or
// dropped, expiry, the feed's shapes, the one GET, the cache, campaigns started from an entry,
// and the operator's own promos with who to send them to.
#include "app/clients/groupbuy.h"
#include "app/clients/promos.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/http_server.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

namespace promos_tests {

using namespace cw;
using test::insert_row;

namespace {

using Id = std::int64_t;
// The day handed to the parsing, fetching and cache calls, so that what counts as expired is set
// by the test and not by the machine's clock.
const QDate TODAY(2026, 3, 2);

// Text that is not a JSON object comes back as an empty object without an error, so a typo in a
// test literal shows up as a refused entry, not as a parse failure.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// The entry a supplier's feed would hold for a group buy.
const char* GROUP_BUY = R"({"id": "gb-7", "kind": "group_buy", "title": "  Spring TR10 pool ", "body": "Pool to 12 kits.",
    "product_code": "TR10", "kit_threshold": 12, "deadline": "2026-04-15T23:59:00Z", "reward_note": "Free shipping",
    "channel": "US Warehouse", "posted_at": "2026-03-01", "expires_at": "2026-04-16", "extra": "ignored"})";

QByteArray feed_of(const QJsonArray& entries) { return QJsonDocument(entries).toJson(); }

// The order matters: tests read the group buy at index 0 and the plain promo at index 1. The group
// buy expires on 2026-04-16 and the promo has no expiry, so both survive parsing on TODAY.
QJsonArray two_entries() {
    return {json(GROUP_BUY), json(R"({"id": "p1", "kind": "promo", "title": "Restock week"})")};
}

}  // namespace

// Padding is trimmed from the title, and the unknown member "extra" does no harm. The deadline
// keeps its full text with the time; it is cut to a day later, when a campaign is started from the
// entry.
TEST(Promos, AnEntryIsNormalisedMemberByMember) {
    const auto e = promos::validate_entry(json(GROUP_BUY));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, "gb-7");
    EXPECT_EQ(e->kind, "group_buy");
    EXPECT_TRUE(e->is_group_buy());
    EXPECT_EQ(e->title, "Spring TR10 pool");
    EXPECT_EQ(e->body, "Pool to 12 kits.");
    EXPECT_EQ(e->product_code, "TR10");
    EXPECT_EQ(e->kit_threshold, 12);
    EXPECT_EQ(e->deadline, "2026-04-15T23:59:00Z");
    EXPECT_EQ(e->reward_note, "Free shipping");
    EXPECT_EQ(e->channel, "US Warehouse");
    EXPECT_EQ(e->posted_at, "2026-03-01");
    EXPECT_EQ(e->expires_at, "2026-04-16");

    // The required members are there and the optional ones hold the wrong type or nothing, which
    // does not cost the entry its place. A blank body reads as empty text, while a null product
    // code and a boolean reward note read as missing.
    const auto bare = promos::validate_entry(json(R"({"id": 17, "kind": "promo", "title": "T", "body": "  ",
        "product_code": null, "reward_note": true})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, "17") << "a number is taken in its decimal text";
    EXPECT_EQ(bare->body, "");
    EXPECT_FALSE(bare->product_code);
    EXPECT_FALSE(bare->reward_note) << "a boolean is no text";
    EXPECT_FALSE(bare->kit_threshold);
}

TEST(Promos, AnEntryWithoutItsRequiredMembersIsDropped) {
    // Each literal breaks one rule: a kind in the wrong case, no title, a blank title, no id, an
    // unknown kind, no kind. The trace prints the literal that failed.
    for (const char* raw : {R"({"id": "a", "kind": "Promo", "title": "T"})", R"({"id": "a", "kind": "promo"})",
                            R"({"id": "a", "kind": "promo", "title": "   "})", R"({"kind": "promo", "title": "T"})",
                            R"({"id": "a", "kind": "sale", "title": "T"})", R"({"id": "a", "title": "T"})"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(promos::validate_entry(json(raw)));
    }
    EXPECT_FALSE(promos::validate_entry(QJsonValue(QStringLiteral("promo"))));
    EXPECT_FALSE(promos::validate_entry(QJsonArray{json(GROUP_BUY)}));
}

TEST(Promos, AKitThresholdIsAWholeNumberOrMissing) {
    // JSON numbers lose their fraction towards zero, 12.9 to 12 and -3.7 to -3, but text has to
    // spell a whole number, so "12.5" gives none. Text may carry spaces and a sign. The number
    // 1000000 is accepted; "1000001" and 1e12 become a missing threshold and are not clamped. Zero
    // and negatives pass here and are raised to one when a campaign starts.
    const struct {
        const char* value;
        std::optional<std::int64_t> kits;
    } cases[] = {{"12", 12},         {"12.9", 12},       {"-3.7", -3},        {"\"12\"", 12},   {"\" +7 \"", 7},
                 {"\"-2\"", -2},     {"0", 0},           {"\"12.5\"", {}},    {"\"twelve\"", {}}, {"\"\"", {}},
                 {"true", {}},       {"false", {}},      {"null", {}},        {"[12]", {}},     {"1e12", {}},
                 {"-1e300", {}},     {"\"99999999999999999999\"", {}},     {"\"1000001\"", {}}, {"1000000", 1000000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        // The value is spliced in as raw JSON, so true, null and [12] arrive as their own JSON
        // types and not as text.
        const QByteArray raw = QByteArray(R"({"id": "a", "kind": "group_buy", "title": "T", "kit_threshold": )") +
                               k.value + "}";
        const auto e = promos::validate_entry(QJsonDocument::fromJson(raw).object());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kit_threshold, k.kits);
    }
}

TEST(Promos, AnEntryExpiringTodayIsKeptAndOneExpiredYesterdayDropped) {
    // The day as written is compared, without its time or offset. 2026-03-01T23:00:00-05:00 is
    // already 04:00 on 2 March in UTC, yet the entry is dropped because its text says 1 March.
    // Text that is no calendar day, such as "soon" or 2026-02-30, sets no expiry and the entry
    // stays.
    const struct {
        const char* expires;
        bool kept;
    } cases[] = {{"2026-03-02", true},           {"2026-03-01", false},         {"2026-03-02T00:00:00Z", true},
                 {"2026-03-01T23:59:59Z", false}, {"2026-03-01T23:00:00-05:00", false}, {"soon", true},
                 {"2026-02-30", true},           {"2027-01-01", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.expires);
        QJsonObject raw = json(R"({"id": "a", "kind": "promo", "title": "T"})");
        raw.insert("expires_at", QString::fromUtf8(k.expires));
        EXPECT_EQ(promos::parse_entries(QJsonArray{raw}, TODAY).size(), k.kept ? 1U : 0U);
    }
}

TEST(Promos, TheThreeFeedShapesGiveTheSameEntries) {
    const QJsonArray list = two_entries();
    const std::vector<promos::Entry> bare = promos::parse_entries(list, TODAY);
    ASSERT_EQ(bare.size(), 2U);
    EXPECT_EQ(bare[0].id, "gb-7");
    EXPECT_EQ(bare[1].id, "p1");
    EXPECT_EQ(promos::parse_entries(QJsonObject{{"promos", list}}, TODAY), bare);
    EXPECT_EQ(promos::parse_entries(QJsonObject{{"entries", list}}, TODAY), bare);
    // An empty list under "promos" gives way to "entries". Text there does not: in the first case
    // of the next loop "x" hides a good "entries" list.
    EXPECT_EQ(promos::parse_entries(QJsonObject{{"promos", QJsonArray()}, {"entries", list}}, TODAY), bare);
    EXPECT_EQ(promos::parse_feed_text(feed_of(list), TODAY), bare);

    for (const QJsonValue& other : {QJsonValue(QJsonObject{{"promos", "x"}, {"entries", list}}), QJsonValue(7),
                                    QJsonValue(QJsonObject{{"items", list}}), QJsonValue("[]")})
        EXPECT_TRUE(promos::parse_entries(other, TODAY).empty());
    // The last text would be a complete entry but for the byte 0xFF, which cannot occur in UTF-8,
    // so the whole document is refused.
    for (const QByteArray& text : {QByteArray("not json"), QByteArray("\"text\""), QByteArray(),
                                   QByteArray("[{\"id\": \"a\", \"kind\": \"promo\", \"title\": \"\xff\"}]")})
        EXPECT_TRUE(promos::parse_feed_text(text, TODAY).empty()) << text.toStdString();
}

TEST(Promos, FetchingSendsOnePlainGetAndReadsTheFeed) {
    test::HttpServer server;
    server.answer({.body = feed_of(two_entries()), .headers = {{"Content-Type", "application/json"}}});
    const auto entries = promos::fetch_feed(server.base() + "/feed.json", std::chrono::seconds(6), TODAY);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].title, "Spring TR10 pool");
    ASSERT_EQ(server.requests().size(), 1U);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/feed.json");
    EXPECT_EQ(request.headers.at("accept"), "application/json");
    EXPECT_FALSE(request.headers.count("cookie") || request.headers.count("authorization"));

    // The body is a good feed here and in the delayed answer below, so the empty results come from
    // the status and the time limit, not from the content.
    server.answer({.status = 500, .body = feed_of(two_entries())});
    EXPECT_TRUE(promos::fetch_feed(server.base(), std::chrono::seconds(6), TODAY).empty()) << "an HTTP error";
    server.answer({.body = feed_of(two_entries()), .delay_ms = 2000});
    EXPECT_TRUE(promos::fetch_feed(server.base(), std::chrono::milliseconds(200), TODAY).empty()) << "the time limit";
    EXPECT_TRUE(promos::fetch_feed(test::refused_address("/feed.json"), std::chrono::seconds(6), TODAY).empty()) << "nothing listens";

    const std::size_t sent = server.requests().size();
    for (const QString& address : {QString(), QStringLiteral("   "), QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("ftp://127.0.0.1/feed"), QStringLiteral("127.0.0.1/feed"),
                                   QStringLiteral("http://")})
        EXPECT_TRUE(promos::fetch_feed(address, std::chrono::seconds(6), TODAY).empty()) << address.toStdString();
    EXPECT_EQ(server.requests().size(), sent) << "no request for an address that is not http or https";
}

TEST(Promos, AFeedFileIsReadByPathOrFileAddress) {
    QTemporaryDir dir;
    const QString path = dir.filePath("feed.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"promos", two_entries()}}).toJson());
    file.close();
    EXPECT_EQ(promos::load_feed_file(path, TODAY).size(), 2U);
    EXPECT_EQ(promos::load_feed_file(QUrl::fromLocalFile(path).toString(), TODAY).size(), 2U);
    // A missing file, a folder and an empty path give an empty list and no exception, so a caller
    // cannot tell them from a feed without entries.
    EXPECT_TRUE(promos::load_feed_file(dir.filePath("missing.json"), TODAY).empty());
    EXPECT_TRUE(promos::load_feed_file(dir.path(), TODAY).empty()) << "a folder";
    EXPECT_TRUE(promos::load_feed_file(QString(), TODAY).empty());
}

TEST(Promos, TheCacheKeepsTheLastGoodEntriesAndDropsOnesExpiredSince) {
    test::TempDb db;
    db::Connection& c = db.conn();
    EXPECT_TRUE(promos::cached_entries(c, TODAY).empty());

    QJsonArray list = two_entries();
    // Indexing the array and calling toObject gives a copy, so the changed object has to be put
    // back into the list.
    QJsonObject short_lived = list[1].toObject();
    // One day after TODAY: still valid when cached, expired when read on 4 March below.
    short_lived.insert("expires_at", "2026-03-03");
    list[1] = short_lived;
    const auto entries = promos::parse_entries(list, TODAY);
    promos::cache_entries(c, entries);
    EXPECT_FALSE(c.in_transaction()) << "the cache write is committed";
    const QJsonObject cache = QJsonDocument::fromJson(settings::get_text(c, "promo_feed_cache").toUtf8()).object();
    EXPECT_TRUE(cache.value("cached_at").toString().endsWith("+00:00"));
    EXPECT_EQ(cache.value("entries").toArray().size(), 2);

    EXPECT_EQ(promos::cached_entries(c, TODAY), entries);
    // Expiry is judged again on reading, against the day given, so a cache written on 2 March does
    // not bring p1 back on 4 March.
    const auto later = promos::cached_entries(c, QDate(2026, 3, 4));
    ASSERT_EQ(later.size(), 1U);
    EXPECT_EQ(later[0].id, "gb-7");

    settings::set_setting(c, "promo_feed_cache", "{broken");
    EXPECT_TRUE(promos::cached_entries(c, TODAY).empty());
}

TEST(Promos, ARefreshShowsALiveFeedOrFallsBackToTheCache) {
    test::TempDb db;
    db::Connection& c = db.conn();
    insert_row(c, "product", {{"code", "TR10"}, {"name", "Tirzepatide"}, {"active", 1}});
    c.commit();
    test::HttpServer server;
    server.answer({.body = feed_of(two_entries())});
    const promos::FeedState live = promos::refresh_feed(c, server.base(), TODAY);
    EXPECT_FALSE(live.from_cache);
    ASSERT_EQ(live.cards.size(), 2U);
    EXPECT_TRUE(live.cards[0].startable);
    EXPECT_FALSE(live.cards[1].startable) << "a plain promo starts nothing";

    {
        const QString cached = settings::get_text(c, "promo_feed_cache");
        const test::FailAt full(c, "INSERT INTO setting");
        // One entry, not the two already cached, so a write that slipped through would show in the
        // stored text and in the offline refresh below, which still expects two cards.
        const auto one = promos::parse_entries(QJsonArray{two_entries()[1]}, TODAY);
        const promos::FeedState unsaved = promos::settle_fetch(c, one, TODAY);
        EXPECT_FALSE(unsaved.from_cache) << "a cache write that fails does not fail the refresh";
        EXPECT_EQ(unsaved.cards.size(), 1U);
        EXPECT_EQ(settings::get_text(c, "promo_feed_cache"), cached);
    }
    const promos::FeedState offline = promos::refresh_feed(c, test::refused_address("/feed.json"), TODAY);
    EXPECT_TRUE(offline.from_cache);
    EXPECT_EQ(offline.cards.size(), 2U);

    settings::set_setting(c, "promo_feed_url", "");
    server.answer({.body = "[]"});
    // The refresh below is given no address. The unchanged request count shows that it went to the
    // cache without asking the server, whose empty list would have given no cards.
    const std::size_t sent = server.requests().size();
    EXPECT_TRUE(promos::refresh_feed(c, std::nullopt, TODAY).from_cache);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST(Promos, StartingACampaignFromAPromoUsesTheEntryAndReplacesTheActiveOne) {
    test::TempDb db;
    db::Connection& c = db.conn();
    const Id retired = insert_row(c, "product", {{"code", "RT5"}, {"name", "Retired"}, {"active", 0}});
    const Id other = insert_row(c, "product", {{"code", "BP10"}, {"name", "Other"}, {"active", 1}});
    c.commit();

    // No threshold, channel or reward note, so the checks below show what a campaign gets instead:
    // one kit, "China Warehouse" and null.
    auto entry = *promos::validate_entry(json(R"({"id": "g", "kind": "group_buy", "title": "RT5 pool",
        "product_code": "RT5", "deadline": "2026-05-01T12:00:00Z"})"));
    const auto started = promos::start_campaign_from_promo(c, entry);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->product_id, retired) << "a product of that code, inactive or not";
    const db::Row first = *groupbuy::active_campaign(c);
    EXPECT_EQ(first.integer("id"), started->campaign_id);
    EXPECT_EQ(first.text("name"), "RT5 pool");
    EXPECT_EQ(first.integer("kit_threshold"), 1) << "a missing threshold starts at one kit";
    EXPECT_EQ(first.text("deadline"), "2026-05-01");
    EXPECT_EQ(first.text("channel"), "China Warehouse");
    EXPECT_TRUE(first.is_null("reward_note"));

    // Validation lets zero and negative thresholds through, so the lower bound of one kit has to
    // be applied when the campaign is started.
    for (const std::int64_t kits : {0, -4}) {
        entry.kit_threshold = kits;
        promos::start_campaign_from_promo(c, entry);
        EXPECT_EQ(groupbuy::active_campaign(c)->integer("kit_threshold"), 1) << kits;
    }

    // Differs from the first entry in each column checked below, so a value left over from the
    // first campaign would be seen. The threshold comes as the text "8".
    auto second = *promos::validate_entry(json(R"({"id": "h", "kind": "group_buy", "title": "BP pool",
        "product_code": "BP10", "kit_threshold": "8", "deadline": "whenever", "reward_note": "5% off",
        "channel": "US Warehouse"})"));
    const auto again = promos::start_campaign_from_promo(c, second);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->campaign_id, started->campaign_id) << "the same row, updated";
    EXPECT_EQ(*c.scalar("SELECT COUNT(*) FROM group_buy")->as_integer(), 1);
    const db::Row replaced = *groupbuy::active_campaign(c);
    EXPECT_EQ(replaced.integer("product_id"), other);
    EXPECT_EQ(replaced.integer("kit_threshold"), 8);
    EXPECT_TRUE(replaced.is_null("deadline")) << "a deadline that is no day";
    EXPECT_EQ(replaced.text("reward_note"), "5% off");
    EXPECT_EQ(replaced.text("channel"), "US Warehouse");

    // An unknown code and no code at all both return nothing, and the database must stay exactly
    // as it was: a failed start must not cost the operator the active campaign.
    for (const char* code : {"NOPE", ""}) {
        second.product_code = code[0] ? std::optional<QString>(code) : std::nullopt;
        test::expect_unchanged(db, [&] { EXPECT_FALSE(promos::start_campaign_from_promo(c, second)); });
    }
}

TEST(Promos, AProductCodeResolvesToTheActiveProductFirst) {
    test::TempDb db;
    db::Connection& c = db.conn();
    // The inactive product is inserted first, so a lookup that took the first match would give the
    // wrong one.
    insert_row(c, "product", {{"code", "TR10"}, {"name", "Old"}, {"active", 0}});
    const Id active = insert_row(c, "product", {{"code", "TR10"}, {"name", "New"}, {"active", 1}});
    c.commit();
    // Surrounding spaces are trimmed but case counts: "tr10" finds nothing.
    EXPECT_EQ(promos::resolve_product(c, QStringLiteral(" TR10 ")), active);
    EXPECT_FALSE(promos::resolve_product(c, QStringLiteral("tr10")));
    EXPECT_FALSE(promos::resolve_product(c, std::nullopt));
}

TEST(Promos, LocalPromosAreSavedListedAndDeleted) {
    test::TempDb db;
    db::Connection& c = db.conn();
    const Id product = insert_row(c, "product", {{"code", "TR10"}, {"name", "T"}, {"active", 1}});
    c.commit();
    const Id old = promos::save_local_promo(c, {.title = " Spring ", .body = " Hi ", .product_id = product,
                                                .discount_pct = 10, .ends = QDate(2026, 4, 1)});
    // Saved between the other two, so its last place in the list comes from being inactive and not
    // from its age.
    const Id off = promos::save_local_promo(c, {.title = "Off", .active = false});
    const Id fresh = promos::save_local_promo(c, {.title = "Fresh", .discount_pct = 0, .starts = QDate(2026, 3, 1)});

    const auto list = promos::local_promos(c);
    ASSERT_EQ(list.size(), 3U);
    EXPECT_EQ(list[0].id, fresh) << "active first, newest first";
    EXPECT_EQ(list[1].id, old);
    EXPECT_EQ(list[2].id, off);
    EXPECT_EQ(list[1].title, "Spring");
    EXPECT_EQ(list[1].body, "Hi");
    EXPECT_EQ(list[1].product_code, "TR10");
    EXPECT_EQ(list[1].discount_pct, 10);
    EXPECT_EQ(list[1].ends, QDate(2026, 4, 1));
    EXPECT_FALSE(list[1].starts);
    EXPECT_FALSE(list[0].discount_pct);
    // Read from the column itself, to show that a zero discount is stored as null and not just
    // hidden on reading.
    EXPECT_TRUE(c.scalar("SELECT discount_pct FROM local_promo WHERE id = ?", {fresh})->is_null()) << "0 is none";

    // Passing an id rewrites the promo as a whole: the product and end day left out here are
    // cleared and do not keep their old values.
    promos::save_local_promo(c, {.title = "Spring again"}, old);
    const auto edited = *promos::local_promo(c, old);
    EXPECT_EQ(edited.title, "Spring again");
    EXPECT_FALSE(edited.product_id);
    EXPECT_FALSE(edited.ends);

    // Each case must throw and leave the database unchanged. 101 and -1 sit just outside the
    // accepted percentages, and year 10000 has five digits where an ISO date has four.
    const struct {
        const char* why;
        promos::LocalPromoFields fields;
        std::optional<Id> id;
    } refused[] = {{"a blank title", {.title = "  "}, {}},
                   {"a discount above 100", {.title = "T", .discount_pct = 101}, {}},
                   {"a negative discount", {.title = "T", .discount_pct = -1}, {}},
                   {"a product that is gone", {.title = "T", .product_id = 999}, {}},
                   {"an unknown promo", {.title = "T"}, 999},
                   {"a day ISO text cannot write", {.title = "T", .starts = QDate(10000, 1, 1)}, {}}};
    for (const auto& k : refused) {
        SCOPED_TRACE(k.why);
        test::expect_throws_unchanged<std::invalid_argument>(db, [&] { promos::save_local_promo(c, k.fields, k.id); });
    }

    promos::delete_local_promo(c, off);
    EXPECT_FALSE(promos::local_promo(c, off));
    test::expect_unchanged(db, [&] { promos::delete_local_promo(c, 999); });
}

TEST(Promos, ThePromosAudienceIsTodaysReorderAlertsOfItsProduct) {
    test::TempDb db;
    db::Connection& c = db.conn();
    // The audience call takes no day, so the clock itself is pinned, to the same day the vials are
    // marked as opened.
    const dates::FixedToday fixed(TODAY);
    settings::set_setting(c, "shelf_life_days", "0");
    const Id tr = insert_row(c, "product", {{"code", "TR10"}, {"strength_mg", 10.0}, {"active", 1}});
    const Id unused = insert_row(c, "product", {{"code", "BP10"}, {"strength_mg", 10.0}, {"active", 1}});
    // A 10 mg vial lasts a week at 10 mg a week. Ann's two reach 14 days and Bo's one reaches 7,
    // so Bo comes first although Ann was inserted first.
    for (const auto& [name, vials] : {std::pair{"Ann", 2.0}, std::pair{"Bo", 1.0}})
        insert_row(c, "person", {{"name", name}, {"stage", "active"}, {"product_id", tr}, {"weekly_dose_mg", 10.0},
                                 {"current_vials", vials}, {"last_opened_date", dates::iso(TODAY)}});
    c.commit();

    const Id any = promos::save_local_promo(c, {.title = "Any"});
    const Id for_tr = promos::save_local_promo(c, {.title = "TR", .product_id = tr});
    const Id nobody = promos::save_local_promo(c, {.title = "BP", .product_id = unused});
    const auto all = *promos::audience(c, any);
    EXPECT_FALSE(all.product_code);
    ASSERT_EQ(all.recipients.size(), 2U);
    EXPECT_EQ(all.recipients[0].name, "Bo") << "most urgent first";
    EXPECT_EQ(all.recipients[0].product_code, "TR10");
    const auto filtered = *promos::audience(c, for_tr);
    EXPECT_EQ(filtered.product_code, "TR10");
    EXPECT_EQ(filtered.recipients.size(), all.recipients.size());
    // A promo that exists but has nobody to send to still returns its product code with an empty
    // list; an unknown id returns no audience at all, so the two can be told apart.
    const auto none = *promos::audience(c, nobody);
    EXPECT_EQ(none.product_code, "BP10");
    EXPECT_TRUE(none.recipients.empty());
    EXPECT_FALSE(promos::audience(c, 999));
}

}  // namespace promos_tests
