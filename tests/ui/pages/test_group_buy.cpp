// The Group Buy page as a real widget over a real database: a fresh page, a saved campaign's
// cards, order summary and clients to nudge, and a campaign whose channel is no longer offered.
#include "app/clients/groupbuy.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/pages/clients/group_buy_view.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace group_buy_tests {

using namespace cw;
using test::insert_row;
using ui::GroupBuyView;

namespace {

using Id = std::int64_t;

// Shared by the fixture's pinned clock and the expected dates, so deadlines and day counts are
// written relative to it.
const QDate TODAY(2026, 3, 2);

// Each test runs the Group Buy page against its own temporary database with the date pinned. Rows
// are written and committed first, then the view is built and refreshed, and its cards, form and
// table are read back. Saving goes the other way, from the form to the campaign row and back to
// the cards, and needs a wait before either is checked. The cards are known by position: kits,
// kits to go, days left, status.
class GroupBuyPageTest : public ::testing::Test {
protected:
    // Declared first, so the date is pinned before the database is created and released only after
    // it is gone.
    dates::FixedToday fixed{TODAY};
    test::TempDb db;
    db::Connection& c = db.conn();

    Id product(const QString& code, int tier = 1) {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code + " name"}, {"strength_mg", 10.0},
                                                {"active", 1}, {"tier", tier}});
        c.commit();
        return id;
    }
    // The stat cards' values, left to right.
    static QStringList cards(const GroupBuyView& view) {
        QStringList out;
        for (const auto* card : view.findChildren<QFrame*>(QStringLiteral("StatCard")))
            out << card->findChild<QLabel*>(QStringLiteral("StatCardValue"))->text();
        return out;
    }
    // The index is the same position that cards() uses, and it must be within the number of cards.
    static QString card_style(const GroupBuyView& view, int index) {
        return view.findChildren<QFrame*>(QStringLiteral("StatCard"))[index]
            ->findChild<QLabel*>(QStringLiteral("StatCardValue"))
            ->styleSheet();
    }
};

}  // namespace

TEST_F(GroupBuyPageTest, AFreshPageShowsNoCampaignAndTheFormDefaults) {
    QStringList asked;
    // The callback records each page key the view asks to open, so the test can check navigation
    // without a main window.
    GroupBuyView view(c, [&](const QString& key) { asked << key; });
    test::refresh_and_wait(view);
    EXPECT_EQ(cards(view), QStringList({"\u2014 / \u2014", "\u2014", "\u2014", "No campaign"}));
    // The status colour depends on the state: this one means no campaign, while a campaign that is
    // behind gets another.
    EXPECT_TRUE(card_style(view, 3).contains("#64748b"));
    EXPECT_EQ(view.summary_label()->text(),
              QString("Set a threshold and deadline above, then Save Campaign to see progress."));
    EXPECT_EQ(view.nudge_table()->rowCount(), 0);
    EXPECT_EQ(view.name_field()->text(), QString());
    EXPECT_EQ(view.threshold_field()->value(), 10);
    // The form proposes a deadline two weeks out, here March 16.
    EXPECT_EQ(view.deadline_field()->date(), TODAY.addDays(14));
    EXPECT_EQ(view.channel_picker()->currentText(), QString("China Warehouse"));
    EXPECT_EQ(view.product_picker()->count(), 0);
    view.nudge_button()->click();
    EXPECT_EQ(asked, QStringList({"Campaigns"}));

    // Without a product there is nothing to pool: a warning, and nothing is written.
    test::expect_unchanged(db, [&] {
        // The answer must be in place before the click, because the warning box waits for one.
        test::BoxAnswers answers({"OK"});
        view.save_button()->click();
        // Inside the lambda a failed assertion leaves only the lambda, but it still prevents
        // reading an empty list.
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Group Buy"));
        EXPECT_EQ(answers.seen()[0].text, QString("Add a product first (Products tab)."));
    });
}

TEST_F(GroupBuyPageTest, ASavedCampaignShowsItsProgressOrderAndClients) {
    product("BA10");  // bac water is never pooled
    const Id tr = product("TR10");
    settings::set_setting(c, "shelf_life_days", "0");
    // Two weeks of supply left: reorder by today (lead 14 days), due now.
    insert_row(c, "person", {{"name", "Lee, Ann"}, {"stage", "active"}, {"product_id", tr}, {"weekly_dose_mg", 10.0},
                             {"current_vials", 2.0}, {"last_opened_date", dates::iso(TODAY)}});
    c.commit();

    GroupBuyView view(c);
    test::refresh_and_wait(view);
    // Two products exist, but only TR10 is offered.
    ASSERT_EQ(view.product_picker()->count(), 1);
    // The outer spaces must be trimmed and the markup escaped in the summary. The %1 must come
    // through as typed, which a later arg() call on the assembled text would replace.
    view.reward_field()->setText("  free COA <b>& %1  ");
    view.save();
    // Saving finishes in the background, so the row is read only after this wait.
    test::wait_for_workers();

    const auto row = groupbuy::active_campaign(c);
    ASSERT_TRUE(row);
    // The name was left blank; a default is stored, and the form shows it afterwards.
    EXPECT_EQ(row->text("name"), QString("Group buy"));
    EXPECT_EQ(row->integer("product_id"), tr);
    EXPECT_EQ(row->text("deadline"), dates::iso(TODAY.addDays(14)));
    EXPECT_EQ(row->text("channel"), QString("China Warehouse"));
    EXPECT_EQ(view.name_field()->text(), QString("Group buy"));

    // 30/7 vials a month: no whole kit over the one-month window, so all 10 are still to go.
    EXPECT_EQ(cards(view), QStringList({"0 / 10", "10 kits", "14", "behind"}));
    EXPECT_TRUE(card_style(view, 1).contains("#b91c1c"));
    EXPECT_TRUE(card_style(view, 3).contains("#c2410c"));
    // The prices fit together: 10 kits of 10 vials are 100 vials, and 100 × $9.40 = $940.
    EXPECT_EQ(view.summary_label()->text(),
              QString("<b>0 of 10 kits</b> committed (0%). To reach the floor, order <b>10 kit(s)</b> of TR10 from "
                      "China Warehouse \u2014 landed <b>$9.40/vial</b> ($940 total incl. shipping).<br>"
                      "Reward at 10 kits: <b>free COA &lt;b&gt;&amp; %1</b>."));

    QTableWidget* t = view.nudge_table();
    ASSERT_EQ(t->rowCount(), 1);
    QStringList cells;
    for (int col = 0; col < t->columnCount(); ++col) cells << t->item(0, col)->text();
    // Two vials at one a week last until March 16; taking off the 14 days of lead time gives March
    // 2, which is today.
    EXPECT_EQ(cells, QStringList({"Lee, Ann", "1", dates::iso(TODAY), "14", "due now"}));
    EXPECT_TRUE(t->item(0, 4)->font().bold());

    // Saving again edits the same campaign.
    view.threshold_field()->setValue(3);
    view.save();
    test::wait_for_workers();
    // Counts the whole table, so a second row inserted by the save would show up here.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM group_buy")->as_integer(), 1);
    EXPECT_EQ(cards(view)[0], QString("0 / 3"));
}

TEST_F(GroupBuyPageTest, AChannelNoLongerOfferedStaysSelectedAndAPastDeadlineIsRed) {
    // The only active product, and so the only one the picker can offer once the campaign's own
    // product is inactive.
    const Id tr = product("TR10");
    const Id gone = insert_row(c, "product", {{"code", "RT10"}, {"name", "Old"}, {"active", 0}});
    insert_row(c, "group_buy", {{"name", "Spring"}, {"product_id", gone}, {"kit_threshold", 0},
                                {"deadline", dates::iso(TODAY.addDays(-3))}, {"channel", "Local Pickup"}});
    c.commit();

    GroupBuyView view(c);
    test::refresh_and_wait(view);
    EXPECT_EQ(view.channel_picker()->currentText(), QString("Local Pickup"));
    EXPECT_EQ(view.product_picker()->currentText(), QString("TR10 \u2014 TR10 name")) << "the selection stays";
    // The stored threshold is 0, but the form shows 1, while the cards below still go by the
    // stored value.
    EXPECT_EQ(view.threshold_field()->value(), 1);
    EXPECT_EQ(view.deadline_field()->date(), TODAY.addDays(-3));
    // A threshold of 0 counts as reached with nothing committed, and the summary gives 0% instead
    // of dividing by zero. A deadline three days past shows as -3.
    EXPECT_EQ(cards(view), QStringList({"0 / 0", "reached \u2713", "-3", "threshold met"}));
    EXPECT_TRUE(card_style(view, 2).contains("#b91c1c"));
    EXPECT_EQ(view.summary_label()->text(),
              QString("<b>0 of 0 kits</b> committed (0%). No catalog price for this product on the campaign channel."));

    // Saving moves the campaign to the picker's product.
    view.save();
    test::wait_for_workers();
    EXPECT_EQ(groupbuy::active_campaign(c)->integer("product_id"), tr);
    EXPECT_EQ(cards(view), QStringList({"0 / 1", "1 kits", "-3", "behind"}));
}

}  // namespace group_buy_tests
