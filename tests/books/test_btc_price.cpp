/*
 * Checks a Bitcoin price lookup against a local HTTP server that replays canned answers and
 * records the requests it receives. A test sets an answer, points a Service at the server's base
 * address, calls the lookup and compares both the price and the recorded request. A failed lookup
 * must come back as an empty optional rather than an exception, and input that cannot be priced
 * must stop before a request goes out. The last test reads the autofill switch from a temporary
 * database instead.
 */
#include "app/books/btc_price.h"
#include "app/core/settings.h"
#include "support/http_server.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <limits>

namespace btc_price_tests {

using namespace cw;
using namespace std::chrono_literals;

namespace {

// The usd text is spliced in raw, so the caller picks its JSON type: 67123.45 gives a number, a
// quoted NaN a string, null a null. The eur price before it and the market cap after it must be
// passed over; reading them by mistake would give 61234.5 or 1.3e12.
QByteArray history_of(const QByteArray& usd) {
    return R"({"id":"bitcoin","symbol":"btc","market_data":{"current_price":{"eur":61234.5,"usd":)" + usd +
           R"(},"market_cap":{"usd":1.3e12}}})";
}

}  // namespace

TEST(BtcPrice, TheHistoryRequestNamesTheDayAndNothingElse) {
    test::HttpServer server;
    server.answer({.body = history_of("67123.45"), .headers = {{"Content-Type", "application/json"}}});
    const btc_price::Service service{.base = server.base()};
    EXPECT_EQ(btc_price::spot_on(QStringLiteral("2024-03-05"), service), 67123.45);
    EXPECT_EQ(btc_price::spot_on(QDate(2024, 3, 5), service), 67123.45);
    EXPECT_EQ(btc_price::spot_on(QStringLiteral("2024-03-05T23:59:00Z"), service), 67123.45) << "a date-time is its day";
    ASSERT_EQ(server.requests().size(), 3U);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        // The day goes out day first, so 2024-03-05 becomes 05-03-2024. The text, the QDate and
        // the date-time must all produce this same target.
        EXPECT_EQ(request.target, "/api/v3/coins/bitcoin/history?date=05-03-2024&localization=false");
        EXPECT_EQ(request.headers.at("accept"), "application/json");
        for (const char* identifying : {"cookie", "authorization", "x-cg-demo-api-key", "x-cg-pro-api-key"})
            EXPECT_FALSE(request.headers.count(identifying)) << identifying;
    }

    server.answer({.body = R"({"bitcoin":{"usd":98765.4}})"});
    EXPECT_EQ(btc_price::spot_now(service), 98765.4);
    EXPECT_EQ(server.requests().back().target, "/api/v3/simple/price?ids=bitcoin&vs_currencies=usd");

    // A base with a path and a trailing slash keeps its path.
    server.answer({.body = R"({"bitcoin":{"usd":"98765.40"}})"});
    // The base ends in a slash and the request path starts with one, yet the target has a single
    // slash between them.
    EXPECT_EQ(btc_price::spot_now({.base = server.base() + "/proxy/"}), 98765.4) << "a price written as text";
    EXPECT_EQ(server.requests().back().target, "/proxy/api/v3/simple/price?ids=bitcoin&vs_currencies=usd");
}

TEST(BtcPrice, EveryFailureIsNoPrice) {
    test::HttpServer server;
    const btc_price::Service service{.base = server.base()};
    struct Case {
        const char* why;
        test::HttpServer::Answer answer;
    };
    // The 429 and 500 cases carry a body that holds a valid price, so only the status can make
    // them fail. The slow case has a good body too and fails because its 2000 ms delay outlasts
    // the 300 ms timeout below.
    const Case cases[] = {
        {"no market_data: a day before the service has data", {.body = R"({"id":"bitcoin","symbol":"btc"})"}},
        {"rate limited", {.status = 429, .body = history_of("67123.45")}},
        {"a server error", {.status = 500, .body = history_of("67123.45")}},
        {"not JSON", {.body = "<html><body>Cloudflare: please wait</body></html>"}},
        {"a JSON list", {.body = "[67123.45]"}},
        {"not UTF-8", {.body = history_of("67123.45").replace("bitcoin", "bitco\xff\xfe")}},
        {"NaN as text", {.body = history_of("\"NaN\"")}},
        {"infinity as text", {.body = history_of("\"inf\"")}},
        {"a negative price", {.body = history_of("-5")}},
        {"a price of 0", {.body = history_of("0")}},
        {"a text that is no number", {.body = history_of("\"about 67k\"")}},
        {"null", {.body = history_of("null")}},
        {"an object", {.body = history_of("{\"value\":1}")}},
        {"usd one level too high", {.body = R"({"market_data":{"usd":67123.45}})"}},
        {"slower than the time limit", {.body = history_of("67123.45"), .delay_ms = 2000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        server.answer(k.answer);
        EXPECT_EQ(btc_price::spot_on(QStringLiteral("2024-03-05"), {.base = server.base(), .timeout = 300ms}),
                  std::nullopt);
    }
    // One request per case: a failed lookup is not repeated, and the one that timed out had still
    // reached the server.
    EXPECT_EQ(server.requests().size(), std::size(cases));

    server.answer({.status = 429, .body = R"({"bitcoin":{"usd":98765.4}})"});
    EXPECT_EQ(btc_price::spot_now(service), std::nullopt);
    server.answer({.body = R"({"status":{"error_code":429,"error_message":"You've exceeded the Rate Limit."}})"});
    EXPECT_EQ(btc_price::spot_now(service), std::nullopt);
    EXPECT_EQ(btc_price::spot_now({.base = test::refused_address()}), std::nullopt) << "nothing listens";
    EXPECT_EQ(btc_price::spot_now({.base = "not an address"}), std::nullopt);
    EXPECT_EQ(btc_price::spot_now({.base = "ftp://127.0.0.1"}), std::nullopt);
}

TEST(BtcPrice, AnEmptyOrUnreadableDaySendsNoRequest) {
    test::HttpServer server;
    // A good price stands ready, so a day that slipped through would return 67123.45 and appear in
    // the request list.
    server.answer({.body = history_of("67123.45")});
    const btc_price::Service service{.base = server.base()};
    // 05-03-2024 is the form sent to the service but is not accepted as input, and 2024-02-30 has
    // the right shape but is no calendar day.
    for (const QString& day : {QString(), QStringLiteral("  "), QStringLiteral("yesterday"), QStringLiteral("05-03-2024"),
                               QStringLiteral("2024-02-30"), QStringLiteral("2024/03/05")}) {
        SCOPED_TRACE(day.toStdString());
        EXPECT_EQ(btc_price::service_day(day), std::nullopt);
        EXPECT_EQ(btc_price::spot_on(day, service), std::nullopt);
        EXPECT_EQ(btc_price::usd_value(0.5, day, service), std::nullopt);
    }
    EXPECT_EQ(btc_price::spot_on(QDate(), service), std::nullopt);
    EXPECT_TRUE(server.requests().empty());

    EXPECT_EQ(btc_price::service_day(QDate(2024, 3, 5)), "05-03-2024");
    EXPECT_EQ(btc_price::service_day(QDateTime(QDate(2028, 2, 29), QTime(23, 30))), "29-02-2028");
    EXPECT_EQ(btc_price::service_day(QStringLiteral("2026-12-31 08:00:00")), "31-12-2026");
}

TEST(BtcPrice, TheUsdValueIsRoundedToCentsAndNeedsAnAmount) {
    test::HttpServer server;
    const btc_price::Service service{.base = server.base()};
    struct Case {
        QByteArray price;
        double btc;
        double usd;
    };
    // 0.125 and 0.375 are exact in binary, so both are true ties: 12.5 cents goes to the even 12
    // and 37.5 to the even 38. Rounding halves up would turn the first into 0.13.
    const Case cases[] = {
        {"60000", 0.5, 30000.0},
        {"67123.45", 0.00012345, 8.29},  // 8.286388…
        {"30000.1", 0.00005, 1.5},       // 1.500005
        {"0.125", 1.0, 0.12},            // an exact half cent goes to the even cent
        {"0.375", 1.0, 0.38},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.price.toStdString());
        server.answer({.body = history_of(k.price)});
        EXPECT_EQ(btc_price::usd_value(k.btc, QStringLiteral("2024-03-05"), service), k.usd);
    }
    // The requests of the valid amounts are counted first, so that the bad amounts can be shown to
    // add none.
    const std::size_t sent = server.requests().size();
    server.answer({.body = history_of("60000")});
    for (const double btc : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(btc_price::usd_value(btc, QStringLiteral("2024-03-05"), service), std::nullopt) << btc;
    EXPECT_EQ(server.requests().size(), sent) << "no request without an amount";
    server.answer({.status = 429});
    EXPECT_EQ(btc_price::usd_value(0.5, QStringLiteral("2024-03-05"), service), std::nullopt);
}

TEST(BtcPrice, TheAutofillSwitchIsAWholeNumberOtherThanZero) {
    test::TempDb t;
    EXPECT_FALSE(btc_price::price_autofill_on(t.conn())) << "seeded off";
    struct Case {
        const char* stored;
        bool on;
    };
    // Spaces around the number are ignored and a minus sign is allowed, but 1.0 leaves the switch
    // off because it is not written as a whole number.
    for (const Case& k : {Case{"1", true}, Case{"0", false}, Case{"", false}, Case{"2", true}, Case{" 1 ", true},
                          Case{"-1", true}, Case{"1.0", false}, Case{"yes", false}, Case{"true", false}}) {
        settings::set_setting(t.conn(), "btc_price_autofill", k.stored);
        EXPECT_EQ(btc_price::price_autofill_on(t.conn()), k.on) << k.stored;
    }
    t.conn().exec("DELETE FROM setting WHERE key = 'btc_price_autofill'");
    EXPECT_FALSE(btc_price::price_autofill_on(t.conn())) << "missing";
    EXPECT_EQ(btc_price::default_base().left(8), "https://");
}

}  // namespace btc_price_tests
