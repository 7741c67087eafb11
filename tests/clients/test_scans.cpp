// The scan-log sync against a real server on 127.0.0.1 and a real database file.
#include "app/clients/scans.h"

#include "app/core/settings.h"
#include "app/net/credentials.h"

#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/http_server.h"
#include "support/temp_db.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace scans_tests {

using namespace cw;
using scans::RawScan;
using scans::ScanSummary;
using Id = std::int64_t;

namespace {

// Tests search for this exact text in the database dump and in error messages, so it must not
// occur there for any other reason.
const QString TOKEN = QStringLiteral("tok-7Hq9-secret");
// Day zero for the scan tests. Stamps and stored dates are mostly written as offsets from it, so a
// gap of 30 reads directly as 30 days.
const QDate D(2026, 3, 2);

// Builds the server's JSON reply from the entries. The extra "generated" key shows that a fetch
// tolerates members besides "scans".
QByteArray reply_of(const std::vector<RawScan>& entries) {
    QJsonArray list;
    for (const RawScan& e : entries)
        list.append(QJsonObject{{"client", e.client}, {"product", e.product}, {"ts", e.ts}});
    return QJsonDocument(QJsonObject{{"scans", list}, {"generated", "now"}}).toJson(QJsonDocument::Compact);
}

QString day_text(int offset) { return D.addDays(offset).toString(Qt::ISODate); }

// A fixture with a temporary database, an in-memory credential store and a local HTTP server
// already wired together. Members are built in declaration order, so t must stay above c, which is
// a reference to the connection t owns.
struct Book {
    test::TempDb t;
    db::Connection& c = t.conn();
    net::MemoryStore store;
    test::HttpServer server;
    // Alice's primary product is `product` and Bob's is `shelf45`. `stack` belongs to no one as a
    // primary product, which the apply test relies on.
    Id product = 0, shelf45 = 0, stack = 0, alice = 0, bob = 0;

    Book() {
        product = test::insert_row(c, "product", {{"code", "BPC"}, {"name", "BPC"}, {"strength_mg", 10.0}, {"active", 1}});
        shelf45 = test::insert_row(c, "product", {{"code", "TB5"}, {"name", "TB"}, {"strength_mg", 5.0},
                                                  {"shelf_life_days", 45.0}, {"active", 1}});
        stack = test::insert_row(c, "product", {{"code", "GHK"}, {"name", "GHK"}, {"strength_mg", 50.0}, {"active", 1}});
        // These numbers feed the apply test: 2.5 mg a week from 10 mg vials over the 28 days up to
        // D uses exactly one of the three vials.
        alice = test::add_person(c, "Alice", "active",
                                 {{"scan_code", "aaaaaaaa"}, {"product_id", product}, {"current_vials", 3.0},
                                  {"weekly_dose_mg", 2.5}, {"last_opened_date", day_text(-28)}});
        bob = test::add_person(c, "Bob", "active", {{"scan_code", "bbbbbbbb"}, {"product_id", shelf45}});
        c.commit();
        // The address lives in the database settings while the token goes to the credential store,
        // so a fetch needs both.
        settings::set_setting(c, "scan_server_url", server.base());
        scans::save_token(store, TOKEN);
    }
    std::vector<RawScan> fetch(const scans::FetchOptions& o = {}) { return scans::fetch_scans(c, store, o); }
};

// Turns day offsets into the dates expected as episode starts.
std::vector<QDate> days(std::initializer_list<int> offsets) {
    std::vector<QDate> out;
    for (int o : offsets) out.push_back(D.addDays(o));
    return out;
}

}  // namespace

// Scans of one client and product fall into episodes, each standing for one vial. A scan opens a
// new episode once it lies at least half the shelf life after the start of the current one,
// measured from that start and not from the previous scan.
TEST(Scans, EpisodesOpenAtHalfTheShelfLifeFromTheEpisodesStart) {
    Book b;
    struct Case {
        const char* what;
        const char* client;
        const char* product;
        std::vector<int> offsets;
        std::vector<QDate> episodes;
        std::optional<double> pace;
    };
    // Half of 45 is 22.5, so day 22 stays in the episode and day 23 opens the next. In the last
    // case the offsets come unsorted and the gaps are 30 and 40, giving a median of 35. A single
    // episode has no gap and therefore no pace.
    const std::vector<Case> cases = {
        {"60-day shelf: D+30 is exactly half", "aaaaaaaa", "BPC", {0, 10, 29, 30}, days({0, 30}), 30.0},
        {"45-day shelf: 22 days is a look-up", "bbbbbbbb", "TB5", {0, 22}, days({0}), std::nullopt},
        {"45-day shelf: 23 days is a new vial", "bbbbbbbb", "TB5", {0, 23}, days({0, 23}), 23.0},
        {"three vials: the median gap", "aaaaaaaa", "BPC", {70, 0, 30}, days({0, 30, 70}), 35.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<RawScan> raw;
        for (int o : k.offsets) raw.push_back({k.client, k.product, day_text(o) + "T09:15:00Z"});
        const auto out = scans::attribute(b.c, raw);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].episodes, k.episodes);
        // Every scan is counted, including those that did not open an episode.
        EXPECT_EQ(out[0].scans, static_cast<int>(k.offsets.size()));
        EXPECT_EQ(out[0].pace_days(), k.pace);
        // The break-seal day is the start of the latest episode, not the latest scan: offsets 0
        // and 22 on the 45-day shelf give day 0.
        EXPECT_EQ(out[0].break_seal(), k.episodes.back());
    }
}

// Surrounding blanks in codes are trimmed, entries without a known client or a real calendar date
// are dropped, and an unknown product still gets a summary, only without a product id.
TEST(Scans, AttributionGroupsSortsAndDropsWhatItCannotPlace) {
    Book b;
    const auto out = scans::attribute(
        b.c, {{"bbbbbbbb", " TB5 ", "2026-03-05T23:59:59.123456-05:00"},
              {" aaaaaaaa ", "BPC", "2026-03-01"},
              {"aaaaaaaa", "NOPE", "2026-03-09T10:00+02:00"},
              {"zzzzzzzz", "BPC", "2026-03-10"},        // no one has the code
              {"aaaaaaaa", "BPC", "yesterday"},         // no stamp to read
              {"aaaaaaaa", "BPC", "2026-02-30T10:00:00Z"},
              {"", "BPC", "2026-03-10"}});
    // Seven entries leave three groups, ordered by latest scan with the newest first: 9 March, 5
    // March, 1 March.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].product_code, "NOPE");
    EXPECT_EQ(out[0].product_id, std::nullopt);
    EXPECT_EQ(out[0].name, "Alice");
    // The day as written in the stamp, not moved to another zone.
    EXPECT_EQ(out[1].last_scan, QDate(2026, 3, 5));
    // This product has its own shelf life of 45 days, and 5 March plus 45 days is 19 April. The
    // product in out[2] has none of its own and takes 60 from the setting.
    EXPECT_EQ(out[1].product_id, b.shelf45);
    EXPECT_EQ(out[1].shelf_days, 45.0);
    EXPECT_EQ(out[1].est_expiry(), QDate(2026, 4, 19));
    EXPECT_EQ(out[2].person_id, b.alice);
    EXPECT_EQ(out[2].shelf_days, 60.0);

    // Without any shelf life the episodes still split at 30 days and there is no expiry.
    settings::set_setting(b.c, "shelf_life_days", 0);
    // Day 30 still opens a second episode here, so the split must not be computed as half of zero,
    // which would make each new day an episode.
    const auto bare = scans::attribute(b.c, {{"aaaaaaaa", "BPC", day_text(0)}, {"aaaaaaaa", "BPC", day_text(30)}});
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].shelf_days, std::nullopt);
    EXPECT_EQ(bare[0].episodes, days({0, 30}));
    EXPECT_EQ(bare[0].est_expiry(), std::nullopt);
}

TEST(Scans, TheFetchSendsTheTokenAsAHeaderOnly) {
    Book b;
    // The trailing slash must not produce a double slash in the request target checked below.
    settings::set_setting(b.c, "scan_server_url", b.server.base() + "/");
    b.server.answer({.body = reply_of({{"aaaaaaaa", "BPC", "2026-03-01T08:00:00Z"}})});
    const auto raw = b.fetch();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].client, "aaaaaaaa");
    ASSERT_EQ(b.server.requests().size(), 1u);
    const auto request = b.server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    // 365 days is the span asked for when the caller passes no options. Comparing the whole target
    // also proves that the token is not in the query.
    EXPECT_EQ(request.target, "/admin/scans?days=365");
    EXPECT_EQ(request.headers.at("x-admin-token"), TOKEN.toLatin1());
    // The token is nowhere in the database.
    EXPECT_FALSE(test::dump(b.c).contains(TOKEN));
}

// Each failure surfaces as a std::runtime_error whose text can be shown as it is. An exception of
// another type would escape the catch and fail the test.
TEST(Scans, EveryFailureIsAnOperatorsSentenceWithoutTheToken) {
    Book b;
    struct Case {
        const char* what;
        test::HttpServer::Answer answer;
        std::string text;  // the whole sentence, or its beginning when `prefix`
        bool prefix = false;
    };
    // The 500 case carries a well-formed scan list to show that the status is judged before the
    // body. Cases marked as prefix end in a detail that is not pinned down here.
    const std::vector<Case> cases = {
        {"401", {.status = 401, .body = "no"}, "Server said 401 \u2014 wrong admin token?"},
        {"403", {.status = 403}, "Server said 403"},
        {"500", {.status = 500, .body = "{\"scans\": []}"}, "Server said 500"},
        {"not JSON", {.body = "<html>scans</html>"}, "Couldn't reach the scan server: ", true},
        {"not UTF-8", {.body = "{\"scans\": [{\"client\": \"\xff\xfe\"}]}"}, "Couldn't reach the scan server: ", true},
        {"scans not a list", {.body = "{\"scans\": {\"client\": \"aaaaaaaa\"}}"},
         "The scan server's reply is not a scan log (an object listing \"scans\")."},
        {"not an object", {.body = "[1, 2]"}, "The scan server's reply is not a scan log (an object listing \"scans\")."},
        {"a delay past the time-out", {.body = reply_of({}), .delay_ms = 5'000}, "Couldn't reach the scan server: ", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        b.server.answer(k.answer);
        try {
            // The short time-out keeps the delayed case quick: 0.3 seconds pass long before the 5
            // seconds the server waits.
            b.fetch({.timeout_seconds = 0.3});
            ADD_FAILURE() << "the fetch went through";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            if (k.prefix)
                EXPECT_EQ(text.substr(0, k.text.size()), k.text) << text;
            else
                EXPECT_EQ(text, k.text);
            EXPECT_EQ(text.find(TOKEN.toStdString()), std::string::npos);
        }
    }
    // Bad entries are dropped, a reply without "scans" lists none.
    b.server.answer({.body = "{\"scans\": [1, \"x\", {\"client\": 5, \"ts\": \"2026-03-01\"}, null]}"});
    // Of the four entries only the object survives, even though its client is a number and it has
    // no product. Fetching filters by shape; matching clients is left to attribution.
    EXPECT_EQ(b.fetch().size(), 1u);
    b.server.answer({.body = "{\"other\": 1}"});
    EXPECT_TRUE(b.fetch().empty());

    // A token of blanks counts as none. The request count taken before the call then proves that
    // the refusal comes before any contact with the server.
    scans::save_token(b.store, "   ");
    const auto before = b.server.requests().size();
    try {
        b.fetch();
        ADD_FAILURE() << "fetched without a token";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No admin token saved \u2014 paste the server's ADMIN_TOKEN first.");
    }
    EXPECT_EQ(b.server.requests().size(), before);
}

// A second server on its own port is a different origin. It would answer with a valid empty log,
// so a followed redirect would end in success and reach the ADD_FAILURE.
TEST(Scans, ARedirectToAnotherOriginIsNotFollowedAndGetsNoToken) {
    Book b;
    test::HttpServer elsewhere;
    elsewhere.answer({.body = reply_of({})});
    b.server.answer({.status = 302, .headers = {{"Location", (elsewhere.base() + "/admin/scans?days=365").toLatin1()}}});
    try {
        b.fetch();
        ADD_FAILURE() << "the redirect was followed";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 matches only at the start, so this checks the beginning of the
        // message.
        EXPECT_EQ(std::string(e.what()).rfind("Couldn't reach the scan server: ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

// Plain http is accepted only for loopback hosts; anything else must be https, and without a query
// or user details. A rejected address must leave the stored setting as it was.
TEST(Scans, TheServerAddressIsHttpsOrThisComputer) {
    Book b;
    EXPECT_EQ(scans::server_url(b.c), b.server.base());
    // Several of these sit just beside an accepted form: the block after the IPv4 loopback range,
    // an address merely ending in 127, the neighbour of the IPv6 loopback, and an IPv4-mapped
    // address that is not loopback.
    for (const char* bad : {"http://scans.example.com", "ftp://127.0.0.1", "scans.example.com",
                            "https://scans.example.com/?token=1", "https://user:pw@scans.example.com",
                            "http://128.0.0.1", "http://10.0.0.127", "http://[::2]", "http://[::ffff:10.0.0.1]"}) {
        SCOPED_TRACE(bad);
        test::expect_throws_unchanged<std::invalid_argument>(b.t, [&] { scans::set_server_url(b.c, bad); });
    }
    // Outer blanks are trimmed but the path and its trailing slash are stored as typed; joining
    // the path is the fetch's concern.
    scans::set_server_url(b.c, "  https://scans.example.com/base/  ");
    EXPECT_EQ(scans::server_url(b.c), "https://scans.example.com/base/");
    // The whole 127 range counts as this computer, as does its IPv4-mapped IPv6 form.
    for (const char* here : {"http://localhost:8080", "http://127.4.5.6:81", "http://[::1]:8080", "http://[::ffff:127.0.0.1]"}) {
        SCOPED_TRACE(here);
        scans::set_server_url(b.c, here);
        EXPECT_EQ(scans::server_url(b.c), here);
    }
    // A blank address is not an error: it brings back the built-in default.
    scans::set_server_url(b.c, "  ");
    EXPECT_EQ(scans::server_url(b.c), "https://scans.copperwynde.example");
}

TEST(Scans, ApplyStampsTheBreakSealDayOnceAndOnlyForThePrimaryProduct) {
    Book b;
    // Alice opened a vial 28 days before D at 2.5 mg a week of a 10 mg vial: a quarter vial a week.
    const auto summaries = scans::attribute(b.c, {{"aaaaaaaa", "BPC", day_text(0)}, {"aaaaaaaa", "BPC", day_text(5)}});
    // The scans on days 0 and 5 form one episode, so the seal day is D. Four weeks at a quarter
    // vial take the stock from 3 to 2. Use is settled up to the seal day and not up to the D+10
    // passed in, which would leave about 1.64.
    EXPECT_EQ(scans::apply_break_seals(b.c, summaries, D.addDays(10)), 1);
    // Reading through a reopened connection shows that the change was committed.
    const auto alice = b.t.reopen()->query_one("SELECT current_vials, last_opened_date FROM person WHERE id = ?", {b.alice});
    EXPECT_EQ(alice->text("last_opened_date"), day_text(0));
    EXPECT_NEAR(alice->real("current_vials"), 2.0, 1e-9);

    // Applying the same summaries again must not deduct the vial twice: the stored date already
    // equals the seal day.
    test::expect_unchanged(b.t, [&] { EXPECT_EQ(scans::apply_break_seals(b.c, summaries, D.addDays(10)), 0); });
    // A stack product's scans and an unknown product's leave the person alone.
    const auto other = scans::attribute(b.c, {{"aaaaaaaa", "GHK", day_text(40)}, {"aaaaaaaa", "NOPE", day_text(40)}});
    ASSERT_EQ(other.size(), 2u);
    // Both summaries are far newer than the stored date, so only the product can be what holds
    // them back.
    test::expect_unchanged(b.t, [&] { EXPECT_EQ(scans::apply_break_seals(b.c, other), 0); });
}

// The apply is all or nothing: one person's unreadable date must also undo the updates already
// made for others.
TEST(Scans, ABadStoredDateRollsTheWholeApplyBack) {
    Book b;
    b.c.exec("UPDATE person SET last_opened_date = '2026-13-40' WHERE id = ?", {b.bob});
    // Committed first, so that the rollback being tested cannot take this setup with it.
    b.c.commit();
    const auto summaries = scans::attribute(b.c, {{"aaaaaaaa", "BPC", day_text(3)}, {"bbbbbbbb", "TB5", day_text(1)}});
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].person_id, b.alice);  // applied first, then undone
    test::expect_throws_unchanged<std::invalid_argument>(b.t, [&] { scans::apply_break_seals(b.c, summaries); });
}

// The apply must compare against the date stored at that moment, since another connection may have
// written after the fetch.
TEST(Scans, AWriteBetweenFetchAndApplySurvivesIt) {
    Book b;
    b.server.answer({.body = reply_of({{"aaaaaaaa", "BPC", day_text(2)}})});
    const auto summaries = scans::attribute(b.c, b.fetch());
    // A delivery on the window's connection stamps a newer open date meanwhile.
    auto window = b.t.reopen();
    window->exec("UPDATE person SET current_vials = 9, last_opened_date = ? WHERE id = ?", {day_text(4), b.alice});
    window->commit();
    // The scanned day D+2 is older than the D+4 now stored, so nothing is applied and the nine
    // vials stay.
    EXPECT_EQ(scans::apply_break_seals(b.c, summaries), 0);
    const auto alice = b.t.reopen()->query_one("SELECT current_vials, last_opened_date FROM person WHERE id = ?", {b.alice});
    EXPECT_EQ(alice->real("current_vials"), 9.0);
    EXPECT_EQ(alice->text("last_opened_date"), day_text(4));
}

// Unlike a direct fetch, the launch sync reports trouble by returning 0 instead of throwing.
TEST(Scans, TheLaunchSyncAppliesSilentlyOrDoesNothing) {
    Book b;
    b.server.answer({.body = reply_of({{"aaaaaaaa", "BPC", day_text(0)}})});
    // Dose-free mode and a missing token never ask the server.
    settings::set_setting(b.c, "dosing_safe", 1);
    test::expect_unchanged(b.t, [&] { EXPECT_EQ(scans::auto_apply(b.c, b.store), 0); });
    settings::set_setting(b.c, "dosing_safe", 0);
    net::MemoryStore empty;
    test::expect_unchanged(b.t, [&] { EXPECT_EQ(scans::auto_apply(b.c, empty), 0); });
    EXPECT_TRUE(b.server.requests().empty());

    // A server that is not there.
    QTcpServer gone;
    // Port 0 lets the system pick a free port. Closing the listener at once leaves a port where a
    // connection should be refused.
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const quint16 port = gone.serverPort();
    gone.close();
    settings::set_setting(b.c, "scan_server_url", QStringLiteral("http://127.0.0.1:%1").arg(port));
    test::expect_unchanged(b.t, [&] { EXPECT_EQ(scans::auto_apply(b.c, b.store), 0); });

    settings::set_setting(b.c, "scan_server_url", b.server.base());
    // The worker gets a path rather than a connection and opens the database itself. Its commit is
    // what makes the new date visible to b.c below.
    EXPECT_EQ(scans::scan_sync_worker(b.t.path(), b.store), 1);
    EXPECT_EQ(b.c.scalar("SELECT last_opened_date FROM person WHERE id = ?", {b.alice})->as_text(), day_text(0));
}

}  // namespace scans_tests
