// The Backfill & Balances tool of the Configure page as a real widget over a real database.
#include "app/clients/backfill.h"
#include "app/core/dates.h"
#include "app/stock/ledger.h"
#include "app/ui/pages/configure/backfill_tool.h"
#include "support/box_answers.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <vector>

namespace backfill_tool_tests {

using namespace cw;
using ui::BackfillTool;

namespace {

using Id = std::int64_t;

// Gives a test its own database holding three products and three people, with the date pinned. The
// pickers should leave out the inactive product OLD and the prospect Al. The tests use fixed
// picker rows: BPC is row 1 of the balance picker but row 2 of the delivery picker, whose row 0 is
// the "no product" entry; Ada is client row 0 and Bo row 1.
class BackfillToolTest : public ::testing::Test {
protected:
    // Pinned before a test body builds the widget, because the two date fields take their starting
    // value from today's date.
    dates::FixedToday today{QDate(2026, 4, 1)};
    test::TempDb db;
    // Bound from db, so it has to stay declared after it.
    db::Connection& conn = db.conn();
    Id bpc = 0, tb = 0, ada = 0, bo = 0;

    // Rows go in against the order the pickers should show: BPC before TB and Bo before Ada. A
    // picker that merely kept insertion order would fail the list checks.
    void SetUp() override {
        bpc = insert("INSERT INTO product(code, name, tier, active) VALUES('BPC', 'BPC-157', 2, 1)");
        tb = insert("INSERT INTO product(code, name, tier, active) VALUES('TB', 'TB-500', 1, 1)");
        insert("INSERT INTO product(code, name, tier, active) VALUES('OLD', 'Retired', 1, 0)");
        bo = insert("INSERT INTO person(name, stage) VALUES('Bo', 'paused')");
        ada = insert("INSERT INTO person(name, stage) VALUES('Ada', 'active')");
        insert("INSERT INTO person(name, stage) VALUES('Al', 'prospect')");
    }
    // Commits before reading the id, so no transaction is left open when the widget is built and
    // starts to read.
    Id insert(const QString& sql) {
        conn.exec(sql);
        conn.commit();
        return conn.last_insert_id();
    }
    static QStringList items(const QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }
    // Dereferences the item of every column, so row r must exist and be fully filled. Check the
    // row count first where it is in doubt.
    static QStringList row(const QTableWidget* t, int r) {
        QStringList out;
        for (int c = 0; c < t->columnCount(); ++c) out << t->item(r, c)->text();
        return out;
    }
    // Clicks the first button with this visible text, then waits, so the caller can check the
    // refreshed tables at once. A box the click will raise needs its BoxAnswers set up before this
    // call. FAIL returns from this helper alone; the calling test runs on after a missing button.
    static void press(BackfillTool& tool, const QString& text) {
        for (auto* b : tool.findChildren<QPushButton*>())
            if (b->text() == text) {
                b->click();
                test::wait_for_workers();  // what the action refreshed is shown
                return;
            }
        FAIL() << text.toStdString();
    }
};

}  // namespace

// Covers the state after the first refresh: picker contents and order, default dates and amounts,
// and how stored balances are printed.
TEST_F(BackfillToolTest, ItListsWhatItCanPickAndStartsOnToday) {
    ledger::set_opening_balance(conn, bpc, 24.0, "2026-01-02");
    // A million is chosen for its printed form: with six significant digits it turns into "1e+06",
    // while 24 stays "24".
    ledger::set_opening_balance(conn, tb, 1e6, "2026-01-03");
    BackfillTool tool(conn);
    test::refresh_and_wait(tool);
    EXPECT_EQ(items(tool.balance_product()), (QStringList{"TB \u2014 TB-500", "BPC \u2014 BPC-157"}));
    EXPECT_EQ(items(tool.delivery_product()), (QStringList{"\u2014 No product \u2014", "TB \u2014 TB-500", "BPC \u2014 BPC-157"}));
    EXPECT_EQ(items(tool.client()), (QStringList{"Ada", "Bo"}));
    // Both date fields start on the pinned day, not on the machine's clock.
    EXPECT_EQ(tool.as_of()->date(), QDate(2026, 4, 1));
    EXPECT_EQ(tool.delivered()->date(), QDate(2026, 4, 1));
    EXPECT_EQ(tool.as_of()->displayFormat(), QString("yyyy-MM-dd"));
    EXPECT_EQ(tool.balance_vials()->value(), 0.0);
    EXPECT_EQ(tool.delivery_vials()->value(), 1.0);
    EXPECT_EQ(tool.notes()->placeholderText(), QString("notes (optional)"));
    ASSERT_EQ(tool.balance_table()->rowCount(), 2);
    EXPECT_EQ(row(tool.balance_table(), 0), (QStringList{"TB \u2014 TB-500", "1e+06", "2026-01-03"}));
    EXPECT_EQ(row(tool.balance_table(), 1), (QStringList{"BPC \u2014 BPC-157", "24", "2026-01-02"}));
    EXPECT_EQ(tool.tempo()->text(), QString("Add 2+ dated deliveries to estimate this client's tempo."));
}

// Walks one balance through its life: set, cleared by entering 0, set again, kept after No, and
// removed after Yes.
TEST_F(BackfillToolTest, SettingAndClearingAnOpeningBalance) {
    BackfillTool tool(conn);
    test::refresh_and_wait(tool);
    tool.balance_product()->setCurrentIndex(1);  // BPC
    tool.balance_vials()->setValue(12.5);
    tool.as_of()->setDate(QDate(2026, 3, 15));
    press(tool, "Set Opening Balance");
    // Read back through the ledger, so the stored value is checked apart from what the table
    // shows.
    EXPECT_EQ(ledger::opening_balance_for(conn, bpc), 12.5);
    ASSERT_EQ(tool.balance_table()->rowCount(), 1);
    EXPECT_EQ(row(tool.balance_table(), 0), (QStringList{"BPC \u2014 BPC-157", "12.5", "2026-03-15"}));
    EXPECT_EQ(tool.balance_product()->currentIndex(), 1);  // the choice stays

    tool.balance_vials()->setValue(0);  // 0 clears without asking
    press(tool, "Set Opening Balance");
    // A cleared balance loses its row; it is not listed as 0.
    EXPECT_EQ(tool.balance_table()->rowCount(), 0);

    // Written past the widget, which therefore needs an explicit refresh before row 0 exists to be
    // double-clicked.
    ledger::set_opening_balance(conn, bpc, 3.0, "2026-03-01");
    test::refresh_and_wait(tool);
    {
        test::BoxAnswers boxes({"No"});
        // The signal is emitted directly, with no mouse event. The second emit uses column 1, so
        // removal must work from a cell other than the product name.
        emit tool.balance_table()->cellDoubleClicked(0, 0);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, QString("Clear opening balance"));
        EXPECT_EQ(boxes.seen()[0].text,
                  QString("Remove this product's opening balance? Current stock will recompute without it."));
    }
    EXPECT_EQ(ledger::opening_balance_for(conn, bpc), 3.0);
    {
        test::BoxAnswers boxes({"Yes"});
        emit tool.balance_table()->cellDoubleClicked(0, 1);
    }
    // The emit does not go through press, so the wait for the refreshed table has to be made here.
    test::wait_for_workers();
    EXPECT_EQ(ledger::opening_balance_for(conn, bpc), 0.0);
    EXPECT_EQ(tool.balance_table()->rowCount(), 0);
}

// Typing into an editable combo box leaves its current index where it was. Code that read the
// index would take "zzz" for BPC and overwrite its 5 vials with 7.
TEST_F(BackfillToolTest, ProductTextThatNamesNoProductIsRefusedNotReadAsThePickBefore) {
    ledger::set_opening_balance(conn, bpc, 5.0, "2026-03-01");
    BackfillTool tool(conn);
    test::refresh_and_wait(tool);
    tool.balance_product()->setCurrentIndex(1);  // BPC, picked before
    tool.balance_product()->lineEdit()->setText("zzz");
    tool.balance_vials()->setValue(7);
    {
        test::BoxAnswers boxes({"OK"});
        press(tool, "Set Opening Balance");
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Opening balance");
        EXPECT_EQ(boxes.seen()[0].text, "No product is called \u201czzz\u201d: pick one from the list.");
    }
    EXPECT_EQ(ledger::opening_balance_for(conn, bpc), 5.0);
    // Checks the other product too, so the refused 7 vials did not land on either of them.
    EXPECT_EQ(ledger::opening_balance_for(conn, tb), 0.0);

    // The whole text of a product, in any letter case, names it.
    tool.balance_product()->lineEdit()->setText("tb \u2014 tb-500");
    // The amount is still 7 from the refused try. It must now go to TB, named by typed text,
    // although the row last picked from the list was BPC.
    press(tool, "Set Opening Balance");
    EXPECT_EQ(ledger::opening_balance_for(conn, tb), 7.0);

    // A backfilled delivery's product likewise; "— No product —" stays a choice.
    tool.client()->setCurrentIndex(0);  // Ada
    // The delivery amount is still at its default of 1, so the unknown product is what stops this
    // add, not the rule that 0 vials does nothing.
    tool.delivery_product()->lineEdit()->setText("zzz");
    {
        test::BoxAnswers boxes({"OK"});
        press(tool, "Add Delivery");
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, "No product is called \u201czzz\u201d: pick one from the list.");
    }
    EXPECT_TRUE(backfill::backfill_rows(conn).empty());
}

// Adds deliveries through the form and follows the tempo line after each. The tempo is the vials
// of all deliveries but the newest, divided by the days from first to last, times 30. Two
// deliveries of 4 over 30 days give 4 / 30 * 30 = 4; a third at day 60 gives 8 / 60 * 30 = 4.
TEST_F(BackfillToolTest, AddingDeliveriesShowsTheTempoLine) {
    BackfillTool tool(conn);
    test::refresh_and_wait(tool);
    tool.client()->setCurrentIndex(0);  // Ada
    tool.delivery_product()->setCurrentIndex(2);  // BPC
    struct Step {
        QDate day;
        double vials;
        const char* line;
    };
    for (const Step& s : {Step{QDate(2026, 1, 1), 4, "Add 2+ dated deliveries to estimate this client's tempo."},
                          Step{QDate(2026, 1, 31), 4, "Estimated tempo: ~4 vials/month (2 deliveries over 30 days)."},
                          Step{QDate(2026, 3, 2), 4, "Estimated tempo: ~4 vials/month (3 deliveries over 60 days)."}}) {
        tool.delivered()->setDate(s.day);
        tool.delivery_vials()->setValue(s.vials);
        // The outer spaces are there to be trimmed; the stored note is compared without them
        // further down.
        tool.notes()->setText("  from the old sheet ");
        press(tool, "Add Delivery");
        EXPECT_EQ(tool.tempo()->text(), QString(s.line));
        EXPECT_TRUE(tool.notes()->text().isEmpty());
    }
    ASSERT_EQ(tool.delivery_table()->rowCount(), 3);
    // The newest delivery comes first, and the product shows by its code alone, unlike in the
    // balance table.
    EXPECT_EQ(row(tool.delivery_table(), 0), (QStringList{"Ada", "BPC", "2026-03-02", "4"}));
    EXPECT_EQ(backfill::backfill_rows(conn).front().notes, QString("from the old sheet"));

    // Without a product the row counts in the tempo and shows a dash; Bo has none of Ada's rows.
    tool.delivery_product()->setCurrentIndex(0);
    // Day 70 after the first delivery. The 2 vials added here are the newest, so they stretch the
    // span without entering the sum: (4 + 4 + 4) / 70 * 30 = 5.14. Leaving out the oldest delivery
    // instead would give 4.29.
    tool.delivered()->setDate(QDate(2026, 3, 12));
    tool.delivery_vials()->setValue(2);
    press(tool, "Add Delivery");
    EXPECT_EQ(row(tool.delivery_table(), 0), (QStringList{"Ada", "\u2014", "2026-03-12", "2"}));
    EXPECT_EQ(tool.tempo()->text(), QString("Estimated tempo: ~5.14 vials/month (4 deliveries over 70 days)."));
    tool.client()->setCurrentIndex(1);
    test::wait_for_workers();  // the tempo is read on a worker
    EXPECT_EQ(tool.tempo()->text(), QString("Add 2+ dated deliveries to estimate this client's tempo."));

    // 0 vials does nothing; a deleted row leaves after Yes only.
    tool.delivery_vials()->setValue(0);
    press(tool, "Add Delivery");
    // Still the four rows added above: three for BPC and one without a product.
    EXPECT_EQ(backfill::backfill_rows(conn).size(), 4u);
    {
        test::BoxAnswers boxes({"No"});
        emit tool.delivery_table()->cellDoubleClicked(0, 0);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, QString("Delete backfilled delivery"));
        EXPECT_EQ(boxes.seen()[0].text, QString("Remove this backfilled delivery from the forecasting history?"));
    }
    EXPECT_EQ(backfill::backfill_rows(conn).size(), 4u);
    {
        test::BoxAnswers boxes({"Yes"});
        // Row 0 is the newest delivery. After Yes the stored rows and the table must both drop to
        // three.
        emit tool.delivery_table()->cellDoubleClicked(0, 0);
    }
    test::wait_for_workers();
    EXPECT_EQ(backfill::backfill_rows(conn).size(), 3u);
    EXPECT_EQ(tool.delivery_table()->rowCount(), 3);
}

// The tempo of a newly picked client is read on a worker: the line shows no other client's
// tempo meanwhile, and the read for a client picked before never replaces the newest one.
TEST_F(BackfillToolTest, PickingAClientShowsItsTempoOnceReadAndNeverAnEarlierPicksTempo) {
    // Stored before the widget is built, so its first refresh already finds a tempo for Ada, the
    // client it starts on.
    for (const char* day : {"2026-01-01", "2026-01-31"})
        backfill::add_backfill(conn, {.person_id = ada, .delivered_date = day, .vials = 4});
    BackfillTool tool(conn);
    test::refresh_and_wait(tool);
    ASSERT_EQ(tool.client()->currentText(), QString("Ada"));
    const QString ada_line = "Estimated tempo: ~4 vials/month (2 deliveries over 30 days).";
    const QString bo_line = "Add 2+ dated deliveries to estimate this client's tempo.";
    EXPECT_EQ(tool.tempo()->text(), ada_line);

    // The picks of a case are made back to back, so several reads can be under way at once; the
    // line must end on the tempo of the last pick.
    struct Case {
        const char* name;
        std::vector<int> picks;  // client rows picked in turn before any read arrives
        QString shown;
    };
    // Each case's first pick moves away from where the case before left the picker.
    for (const Case& c : {Case{"Bo", {1}, bo_line}, Case{"Ada, then Bo", {0, 1}, bo_line}, Case{"Ada", {0}, ada_line},
                          Case{"Bo, then Ada", {1, 0}, ada_line}, Case{"Bo, Ada, Bo", {1, 0, 1}, bo_line}}) {
        SCOPED_TRACE(c.name);
        for (const int row : c.picks) {
            // Setting the index a combo box already has signals no change, so the line would not
            // be blanked and the case would test nothing. The cases therefore chain: the first
            // starts from Ada, and a later one starts from the last pick of the case before.
            ASSERT_NE(tool.client()->currentIndex(), row);
            tool.client()->setCurrentIndex(row);
            // Checked straight after the pick and before any wait, so the old client's tempo must
            // be removed at once and not when the new one arrives.
            EXPECT_TRUE(tool.tempo()->text().isEmpty());
        }
        test::wait_for_workers();
        EXPECT_EQ(tool.tempo()->text(), c.shown);
    }
}

TEST_F(BackfillToolTest, WithoutAClientTheTempoLineIsEmptyAndNothingIsAdded) {
    // Archives everyone SetUp inserted, which leaves the client picker without a single entry.
    conn.exec("UPDATE person SET stage = 'archived'");
    conn.commit();
    BackfillTool tool(conn);
    test::refresh_and_wait(tool);
    EXPECT_EQ(tool.client()->count(), 0);
    // With no client the line is blank; the "Add 2+ dated deliveries" hint is for a client who has
    // too few.
    EXPECT_TRUE(tool.tempo()->text().isEmpty());
    // The amount is at its default of 1 and a product is not required, so the missing client is
    // what keeps the row from being added.
    press(tool, "Add Delivery");
    EXPECT_TRUE(backfill::backfill_rows(conn).empty());
}

}  // namespace backfill_tool_tests
