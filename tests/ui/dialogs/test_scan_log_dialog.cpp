// The Scan Log dialog on the offscreen platform over a real database and a real local server.
#include "app/clients/scans.h"
#include "app/net/credentials.h"
#include "app/ui/dialogs/clients/scan_log_dialog.h"
#include "app/ui/kit/workers.h"

#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/http_server.h"
#include "support/temp_db.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <array>
#include <memory>

#include <gtest/gtest.h>

namespace scan_log_dialog_tests {

using namespace cw;
using ui::ScanLogDialog;
using Id = std::int64_t;

namespace {

// Builds a reply body in the shape the dialog's fetch reads: one object whose "scans" array holds
// an object with client, product and ts per entry, in the order given. An entry with a date alone
// and one with a full timestamp are both passed on as plain text, so the reader has to cope with
// the two forms.
QByteArray reply_of(const std::vector<std::array<const char*, 3>>& entries) {
    QJsonArray list;
    for (const auto& [client, product, ts] : entries) list.append(QJsonObject{{"client", client}, {"product", product}, {"ts", ts}});
    return QJsonDocument(QJsonObject{{"scans", list}}).toJson(QJsonDocument::Compact);
}

// Twelve entries: two of unknown codes, the rest in three client/product pairs.
const QByteArray TWELVE = reply_of({{"aaaa", "BPC", "2026-03-20T10:00:00Z"}, {"aaaa", "BPC", "2026-03-02"},
                                    {"aaaa", "BPC", "2026-02-20"}, {"aaaa", "BPC", "2026-01-20"},
                                    {"bbbb", "BPC", "2026-03-18"}, {"bbbb", "BPC", "2026-03-01"},
                                    {"bbbb", "GHK", "2026-03-10"}, {"bbbb", "GHK", "2026-03-11"},
                                    {"bbbb", "GHK", "2026-03-12"}, {"bbbb", "GHK", "2026-03-13"},
                                    {"zzzz", "BPC", "2026-03-19"}, {"yyyy", "BPC", "2026-03-19"}});

// Gives the tests a fresh database, token store and local server. SetUp points the saved server
// address at that server, so a dialog from open() talks to it without further setup. The dialogs
// are locals of the test bodies and so are destroyed before the connection and store they were
// given.
class ScanLogTest : public ::testing::Test {
protected:
    test::TempDb db;
    // A reference into db, so it must stay declared after it: members are initialised in
    // declaration order.
    db::Connection& c = db.conn();
    // Shared by the dialogs of one test, so a token stored through the first is found by the next.
    // It starts empty, which is the state without a token.
    net::MemoryStore store;
    test::HttpServer server;
    Id bpc = 0, alice = 0, bob = 0;

    void SetUp() override {
        bpc = test::insert_row(c, "product", {{"code", "BPC"}, {"name", "BPC-157"}, {"strength_mg", 10.0}, {"active", 1}});
        test::insert_row(c, "product", {{"code", "GHK"}, {"name", "GHK-Cu"}, {"strength_mg", 50.0}, {"active", 1}});
        // Alice has an opened date, 2026-01-05, that is older than her scans, so applying the log
        // has something to replace.
        alice = test::add_person(c, "Alice Moreno", "active",
                                 {{"scan_code", "aaaa"}, {"product_id", bpc}, {"current_vials", 4.0},
                                  {"weekly_dose_mg", 2.5}, {"last_opened_date", "2026-01-05"}});
        // Bob is known by his scan code and product but has no vial count, dose or opened date.
        bob = test::add_person(c, "Bob Okafor", "active", {{"scan_code", "bbbb"}, {"product_id", bpc}});
        scans::set_server_url(c, server.base());
        // This answer stands for later requests too, until a test sets another: reopening or
        // refreshing gets the same twelve entries.
        server.answer({.body = TWELVE});
    }
    // The dialog shown and its opening fetch, if any, done.
    std::unique_ptr<ScanLogDialog> open() {
        auto d = std::make_unique<ScanLogDialog>(c, store);
        d->show();
        // Lets a fetch that is started from the event loop begin before settle() looks. Without
        // this, fetching() could still be false and the wait would end before the fetch had
        // started.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        settle(*d);
        return d;
    }
    // Refreshes and waits for the fetch's outcome.
    static void refreshed(ScanLogDialog& d) {
        d.refresh();
        settle(d);
    }
    // Waits until the dialog reports no running fetch, then turns the event loop once more for
    // what is still queued. With no fetch running it returns at once, so it also suits a refresh
    // that is refused. A timeout is recorded as a failure but does not stop the test.
    static void settle(ScanLogDialog& d) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.fetching(); }, 20'000));
        QCoreApplication::processEvents();
    }
};

}  // namespace

// An empty store means that opening sends no request. The two status texts differ on purpose:
// opening invites a token, while a refresh without one reports that it is missing.
TEST_F(ScanLogTest, WithoutATokenItAsksForOneAndSendsNothing) {
    const auto d = open();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(d->status_line()->text(),
              "Paste the server's ADMIN_TOKEN and hit Refresh \u2014 it's saved locally after the first fetch.");
    EXPECT_EQ(d->scan_table()->rowCount(), 0);
    EXPECT_FALSE(d->apply_button()->isEnabled());
    EXPECT_EQ(d->server_field()->text(), server.base());
    EXPECT_EQ(d->token_field()->echoMode(), QLineEdit::Password);
    refreshed(*d);
    EXPECT_EQ(d->status_line()->text(), "No admin token saved \u2014 paste the server's ADMIN_TOKEN first.");
}

TEST_F(ScanLogTest, ATypedTokenIsStoredAndTheTableSummarisesTheLog) {
    {
        const auto d = open();
        // The spaces around the token are dropped before it is stored and used, as the stored
        // value below shows.
        d->token_field()->setText("  tok-123  ");
        refreshed(*d);
        EXPECT_EQ(scans::stored_token(store), "tok-123");
        // The twelve entries are 4 for aaaa/BPC, 2 for bbbb/BPC and 4 for bbbb/GHK, which gives 3
        // pairs, plus the 2 of unknown codes. The first number counts those two as well.
        EXPECT_EQ(d->status_line()->text(), "12 scans on the server \u2192 3 client/product pairs (2 unattributed rows ignored)");
        const QTableWidget* t = d->scan_table();
        ASSERT_EQ(t->rowCount(), 3);
        // Alice's four scans form two episodes, starting 20 January and 20 February; the March
        // scans start no new one. The row shows the last scan, the start of the latest episode,
        // the date 60 days after that start (21 April), the 4 scans, and the 31 days between the
        // two starts.
        const QStringList first = {"Alice Moreno", "BPC", "2026-03-20", "2026-02-20", "2026-04-21", "4", "31"};
        for (int col = 0; col < t->columnCount(); ++col) EXPECT_EQ(t->item(0, col)->text(), first[col]) << col;
        EXPECT_EQ(t->item(1, 1)->text(), "BPC");
        // Bob's BPC scans of 1 and 18 March make a single episode, so there is no gap to take a
        // pace from and a dash stands in its place.
        EXPECT_EQ(t->item(1, 6)->text(), "\u2014");
        EXPECT_TRUE(d->apply_button()->isEnabled());
    }
    // Reopened, it fills the token and fetches at once.
    const auto again = open();
    EXPECT_EQ(again->token_field()->text(), "tok-123");
    // One request came from the refresh above and one from reopening. The first opening had no
    // token and sent none.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(again->scan_table()->rowCount(), 3);
}

TEST_F(ScanLogTest, AFailedFetchKeepsTheEarlierTableAndTheButtonsWaitMeanwhile) {
    scans::save_token(store, "tok-123");
    const auto d = open();
    ASSERT_EQ(d->scan_table()->rowCount(), 3);
    // The delay holds the reply back long enough to see the buttons disabled while the fetch is
    // running.
    server.answer({.status = 401, .delay_ms = 200});
    d->refresh();
    EXPECT_FALSE(d->refresh_button()->isEnabled());
    EXPECT_FALSE(d->apply_button()->isEnabled());
    settle(*d);
    EXPECT_EQ(d->status_line()->text(), "Server said 401 \u2014 wrong admin token?");
    EXPECT_EQ(d->scan_table()->rowCount(), 3);
    EXPECT_TRUE(d->refresh_button()->isEnabled());
    EXPECT_TRUE(d->apply_button()->isEnabled());
    // An address the program will not send a token to is refused before anything is sent.
    d->server_field()->setText("http://scans.example.com");
    // The server's address is kept in the database, so an unchanged database also shows that the
    // refused address was not saved.
    test::expect_unchanged(db, [&] { refreshed(*d); });
    EXPECT_EQ(d->status_line()->text(),
              "The scan server's address must begin with https:// (plain http only for this computer).");
}

// Fills the table directly with made-up summaries, since the pace rule needs gaps whose mean ends
// in exactly one half. No token is stored, so no fetch overwrites them.
TEST_F(ScanLogTest, ThePaceIsRoundedHalfToEven) {
    const auto d = open();
    // The last scan is taken from the last episode, so the list passed in must not be empty.
    const auto summary = [](std::vector<QDate> episodes) {
        return scans::ScanSummary{.person_id = 1, .name = "A", .product_code = "BPC",
                                  .scans = static_cast<int>(episodes.size()), .last_scan = episodes.back(),
                                  .episodes = episodes, .shelf_days = 60.0};
    };
    const QDate day(2026, 1, 1);
    // The gaps of 34 and 35 days average 34.5 and show as 34; those of 35 and 36 average 35.5 and
    // show as 36. Rounding halves up would give 35 in the first row, and cutting off the fraction
    // would give 35 in the second.
    d->fill({summary({day, day.addDays(34), day.addDays(69)}), summary({day, day.addDays(35), day.addDays(71)})});
    EXPECT_EQ(d->scan_table()->item(0, 6)->text(), "34");
    EXPECT_EQ(d->scan_table()->item(1, 6)->text(), "36");
}

TEST_F(ScanLogTest, ApplyStampsOnceSaysSoAndAFailureLeavesItUsable) {
    scans::save_token(store, "tok-123");
    const auto d = open();
    {
        // The answer has to be ready before apply() runs, because a modal box holds the call until
        // it is answered.
        test::BoxAnswers answers({"OK"});
        d->apply();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Break-seal dates applied");
        EXPECT_TRUE(answers.seen()[0].text.startsWith("Updated 2 client(s): snapshot depleted"));
        // A successful apply() starts a new fetch; it has to finish before the requests are
        // counted.
        settle(*d);
    }
    // The date written is the start of Alice's latest episode, not her last scan of 20 March.
    EXPECT_EQ(c.scalar("SELECT last_opened_date FROM person WHERE id = ?", {alice})->as_text(), "2026-02-20");
    EXPECT_EQ(server.requests().size(), 2u);  // fetched again after the update
    {
        test::BoxAnswers answers({"OK"});
        // The dates are already in place, so a second run writes nothing and, as the request count
        // below shows, does not fetch again.
        test::expect_unchanged(db, [&] { d->apply(); });
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_TRUE(answers.seen()[0].text.startsWith("Nothing to apply"));
    }
    EXPECT_EQ(server.requests().size(), 2u);

    c.exec("UPDATE person SET last_opened_date = 'soon' WHERE id = ?", {bob});
    // Committed first, so that a rollback inside apply() could not take the unreadable date away
    // with it.
    c.commit();
    test::expect_unchanged(db, [&] { d->apply(); });
    EXPECT_TRUE(d->status_line()->text().startsWith("Nothing was applied: ")) << d->status_line()->text().toStdString();
    EXPECT_TRUE(d->refresh_button()->isEnabled());
    EXPECT_TRUE(d->apply_button()->isEnabled());
}

TEST_F(ScanLogTest, AFetchOfAServerThatSaysNothingLeavesTheWindowAnsweringAndCanBeCancelled) {
    scans::save_token(store, "tok-123");
    const auto d = open();
    ASSERT_EQ(d->scan_table()->rowCount(), 3);
    server.answer({.delay_ms = 60'000});
    // Counted after the opening fetch, so that a higher number below means the new request has
    // reached the server.
    const std::size_t asked = server.requests().size();
    d->refresh();
    // The window's thread is back at once: the fetch waits on a worker.
    EXPECT_TRUE(d->fetching());
    EXPECT_EQ(d->status_line()->text(), "Fetching the scan log\u2026");
    EXPECT_TRUE(d->cancel_button()->isVisible());
    bool answered = false;
    // A zero timer fires from the event loop of the window's thread. It running while the request
    // is held by the server shows that the fetch does not block the window.
    QTimer::singleShot(0, d.get(), [&] { answered = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered && server.requests().size() > asked; }, 5'000));
    EXPECT_TRUE(d->fetching());

    QTest::mouseClick(d->cancel_button(), Qt::LeftButton);
    EXPECT_FALSE(d->fetching());
    EXPECT_EQ(d->status_line()->text(), "Fetch cancelled \u2014 the table is as it was.");
    EXPECT_FALSE(d->cancel_button()->isVisible());
    EXPECT_TRUE(d->refresh_button()->isEnabled());
    EXPECT_TRUE(d->apply_button()->isEnabled());
    EXPECT_EQ(d->scan_table()->rowCount(), 3);
    // The cancelled fetch leaves its worker well before its 8-second limit.
    EXPECT_TRUE(QTest::qWaitFor([] { return ui::detail::pending_count() == 0; }, 5'000));
    // Checked again once the worker has ended: the late outcome of a cancelled fetch must not
    // replace this text.
    EXPECT_EQ(d->status_line()->text(), "Fetch cancelled \u2014 the table is as it was.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.open_connections() == 0; }, 5'000)) << "its connection is closed";
}

// Destroys the dialog while its fetch is running, then lets the worker finish and its queued
// events run. There is no value left to compare; the test passes if nothing touches the destroyed
// dialog.
TEST_F(ScanLogTest, ADialogClosedMidFetchGetsNothing) {
    scans::save_token(store, "tok-123");
    server.answer({.body = TWELVE, .delay_ms = 300});
    // Built by hand because open() would wait for the fetch to end, and the dialog has to go while
    // it is running.
    auto d = std::make_unique<ScanLogDialog>(c, store);
    d->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->fetching(); }, 5'000));
    d.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return ui::detail::pending_count() == 0; }, 10'000));
    QCoreApplication::processEvents();
}

}  // namespace scan_log_dialog_tests
