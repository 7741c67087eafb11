// The Dashboard as a real widget over a real database: an empty book, the agenda's rows and
// where a double-click on one leads, the horizon, the stock to reorder with orders on their
// way, and the supplier order its button opens prefilled.
#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/stock/catalog.h"
#include "app/ui/dialogs/orders/order_dialog.h"
#include "app/ui/kit/dashboard_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/overview/dashboard_view.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace dashboard_tests {

using namespace cw;
using test::insert_row;
using ui::DashboardView;

namespace {

using Id = std::int64_t;

// The fixture pins the clock to this date and day() counts from it, so the expected texts stay the
// same whenever the tests run.
const QDate TODAY(2026, 3, 1);

// Gives ISO text relative to TODAY: day(-10) is "2026-02-19" and day(3) is "2026-03-04".
QString day(int offset) { return dates::iso(TODAY.addDays(offset)); }

// What the order editor opened with.
struct Opened {
    QString channel;
    double shipping = 0;
    std::vector<QStringList> lines;  // product, kits, cost per kit
};

// Member order matters here. The clock is fixed before the database and the page are built, and
// `visited` is declared before `page`, so the page's callback has a live list to append to until
// the page is destroyed.
class DashboardTest : public ::testing::Test {
protected:
    dates::FixedToday fixed{TODAY};
    test::TempDb db;
    db::Connection& c = db.conn();
    QStringList visited;
    // Built while the database holds none of the test's rows, so a test inserts its rows first and
    // then calls shown() to have them read. The callback records the page keys that navigation
    // asks for, in order.
    DashboardView page{c, [this](const QString& key) { visited.append(key); }};

    Id product(const QString& code) {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code + " name"}, {"strength_mg", 10.0},
                                                {"active", 1}});
        c.commit();
        return id;
    }
    // An active client taking a vial a week, with `vials` opened today.
    void client(const QString& name, Id product_id, double vials) {
        // A weekly dose of 10 mg against the 10 mg strength set by product() is one vial a week,
        // so `vials` is also the number of weeks of supply left.
        insert_row(c, "person", {{"name", name}, {"stage", "active"}, {"product_id", product_id},
                                 {"weekly_dose_mg", 10.0}, {"current_vials", vials}, {"last_opened_date", day(0)}});
        c.commit();
    }
    void shown() { test::refresh_and_wait(page); }
    // Dereferences an item for each column, so the row must exist and have every cell filled; a
    // missing item would crash rather than fail the test.
    QStringList row(QTableWidget* t, int r) {
        QStringList out;
        for (int col = 0; col < t->columnCount(); ++col) out.append(t->item(r, col)->text());
        return out;
    }
    // Presses "+ Order Inventory" and reads the editor it opens, then closes it unsaved.
    Opened order_opened() {
        Opened seen;
        // Queued before build_order() because that call does not return until the editor closes.
        // The timer fires inside the editor's own event loop, while `seen` is still in scope. If
        // no visible editor is found, `seen` keeps its defaults and the callers' check on the
        // number of lines fails.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<ui::OrderDialog*>(w); d && d->isVisible()) {
                    seen.channel = d->channel()->currentText();
                    seen.shipping = d->shipping()->value();
                    for (int r = 0; r < d->lines_table()->rowCount(); ++r)
                        seen.lines.push_back({d->lines_table()->item(r, 0)->text(), d->lines_table()->item(r, 1)->text(),
                                              d->lines_table()->item(r, 2)->text()});
                    // Ends the editor's event loop so that build_order() can return; nothing is
                    // saved, so a test can open the editor again from the same books.
                    d->reject();
                }
        });
        page.build_order();
        return seen;
    }
};

}  // namespace

TEST_F(DashboardTest, AnEmptyBookShowsZerosNothingDatedAndTheTwoSentences) {
    shown();
    QStringList values;
    // The value label is found by its object name, so renaming it in the card would leave a null
    // pointer here.
    for (ui::StatCard* card : page.cards()) values.append(card->findChild<QLabel*>("StatCardValue")->text());
    EXPECT_EQ(values, (QStringList{"0", "$0", "$0", "$0", "0", "0"}));
    // The page is never shown in these tests, so isVisible() would be false for every widget on
    // it. isHidden() tells whether the page itself hid the widget.
    EXPECT_TRUE(page.agenda_table()->isHidden());
    EXPECT_FALSE(page.agenda_empty()->isHidden());
    EXPECT_EQ(page.agenda_empty()->text(), QString("Nothing dated in this window \u2014 you're caught up."));
    EXPECT_TRUE(page.reorder_heading()->isHidden());
    EXPECT_TRUE(page.reorder_table()->isHidden());
    const QString html = page.briefing_box()->text();
    EXPECT_TRUE(html.contains("\u2022 You have 0 active clients generating $0/mo revenue, $0/mo net profit.</p>"));
    EXPECT_TRUE(html.contains("\u2022 Pipeline: 0 prospects worth $0/mo weighted ($0 if all close). 0 hot/closing.</p>"));
    // Counting the opening paragraph tags shows that the briefing has these two sentences and no
    // third one.
    EXPECT_EQ(html.count("<p "), 2);
}

// Two dated rows, one overdue and one soon, are followed from the database to their text, their
// colour and the page that opens for them.
TEST_F(DashboardTest, AgendaRowsShowTheirDaysInTheUrgencyColourAndOpenTheirPage) {
    // At one vial a week 0.58 vials last 0.58 x 7, about four days, shown as "0.6w". The expected
    // reorder date lies fourteen days before that: 4 - 14 = -10.
    client("Bo", product("TR60"), 0.58);  // out in four days: the reorder date ten days ago
    // The markup in the title must come out as typed, and a promo without a product reads "any
    // product".
    insert_row(c, "local_promo", {{"title", "<b>Spring</b>"}, {"discount_pct", 15.0}, {"ends", day(3)}});
    c.commit();
    shown();
    ASSERT_FALSE(page.agenda_table()->isHidden());
    ASSERT_EQ(page.agenda_table()->rowCount(), 2);
    EXPECT_EQ(row(page.agenda_table(), 0), (QStringList{day(-10), "10d overdue", "Reorder \u00b7 Bo \u2014 reorder TR60",
                                                        "0.6w left of supply", "overdue"}));
    EXPECT_EQ(row(page.agenda_table(), 1), (QStringList{day(3), "3d", "Promo \u00b7 Promo ends \u2014 <b>Spring</b>",
                                                        "15% off \u00b7 any product", "soon"}));
    EXPECT_EQ(page.agenda_table()->item(0, 1)->foreground().color(), QColor(ui::AGENDA_URGENCY_COLOR.at("overdue")));
    EXPECT_EQ(page.agenda_table()->item(1, 4)->foreground().color(), QColor(ui::AGENDA_URGENCY_COLOR.at("soon")));

    // Row 1 goes through the table's signal, which proves the connection, while row 0 calls the
    // slot directly. That is why "Promos" comes before "Customers" in `visited`.
    emit page.agenda_table()->cellDoubleClicked(1, 2);
    page.open_agenda_row(0);
    page.open_agenda_row(2);  // past the last row: nothing
    EXPECT_EQ(visited, (QStringList{"Promos", "Customers"}));
}

TEST_F(DashboardTest, TheHorizonWidensTheAgendaAndOutlivesARefresh) {
    // Twenty days out is beyond the default 14 days and the later 7, but inside 30, so the promo
    // appears and disappears with the horizon alone.
    insert_row(c, "local_promo", {{"title", "Spring"}, {"ends", day(20)}});
    c.commit();
    shown();
    EXPECT_EQ(page.horizon_days(), 14);
    EXPECT_EQ(page.horizon_picker()->currentText(), QString("Next 14 days"));
    EXPECT_TRUE(page.agenda_table()->isHidden());

    // Changing the index is enough to start a new read, with no refresh() from the test; the
    // result is there once the workers are done.
    page.horizon_picker()->setCurrentIndex(page.horizon_picker()->findText("Next 30 days"));
    test::wait_for_workers();
    EXPECT_EQ(page.horizon_days(), 30);
    ASSERT_EQ(page.agenda().size(), 1u);
    EXPECT_FALSE(page.agenda_table()->isHidden());
    shown();
    EXPECT_EQ(page.agenda().size(), 1u);

    // A horizon changed while a whole read is on its way asks for the whole read again.
    page.refresh();
    // There is no wait after refresh(), so the 30-day read may still be running. Its rows must not
    // be what the page ends up showing.
    page.horizon_picker()->setCurrentIndex(page.horizon_picker()->findText("Next 7 days"));
    test::wait_for_workers();
    EXPECT_EQ(page.horizon_days(), 7);
    EXPECT_TRUE(page.agenda().empty());
    EXPECT_TRUE(page.agenda_table()->isHidden());
}

// Both products have the same demand and no stock, so the inbound order is the one thing that can
// make their rows differ.
TEST_F(DashboardTest, AProductBelowParThatItsOrdersCoverIsBeingAddressed) {
    const Id short_one = product("TR60");
    const Id covered = product("RT10");
    client("Ann", short_one, 0.0);
    client("Bo", covered, 0.0);
    const Id order = insert_row(c, "purchase_order", {{"status", "Ordered"}, {"sent_date", day(0)}});
    // Five kits of ten vials put 50 vials on their way, against a client using one a week.
    insert_row(c, "order_line", {{"order_id", order}, {"product_id", covered}, {"qty_kits", 5.0}, {"vials_per_kit", 10}});
    c.commit();
    shown();

    QTableWidget* t = page.reorder_table();
    ASSERT_FALSE(t->isHidden());
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->item(0, 0)->text(), QString("TR60 \u2014 TR60 name"));
    EXPECT_EQ(t->item(0, 2)->text(), QString("reorder now"));
    EXPECT_EQ(t->item(0, 2)->foreground().color(), QColor(ui::POSTURE_COLOR.at("reorder")));
    EXPECT_TRUE(t->item(0, 3)->text().endsWith("v"));
    EXPECT_EQ(t->item(0, 4)->text(), ui::DASH);
    // mid(2) skips the product and the column after it, leaving the three cells that an inbound
    // order changes. The order was sent today, hence "~0d out".
    EXPECT_EQ(row(t, 1).mid(2), (QStringList{"being addressed", "covered by inbound", "1 order \u00b7 ~0d out"}));
    for (int col : {2, 3, 4})
        EXPECT_EQ(t->item(1, col)->foreground().color(), QColor(ui::dashboard_style::INBOUND_INK)) << col;
}

TEST_F(DashboardTest, TheOrderButtonOpensTheEditorOnEverythingBelowPar) {
    const Id tr = product("TR60");
    client("Ann", tr, 0.0);
    const auto postures = franchisee::rolling_inventory(c);
    ASSERT_EQ(postures.size(), 1u);
    // The expected quantity comes from the same inventory calculation instead of a fixed number,
    // so the test checks that the editor is prefilled from it.
    const long long kits = postures[0].suggested_kits;
    ASSERT_GT(kits, 0);
    // The price is looked up for the suggested quantity, since kit_price takes the number of kits
    // as well as the product.
    const double price = *catalog::kit_price("China Warehouse", "TR60", static_cast<double>(kits));

    Opened first = order_opened();
    EXPECT_EQ(first.channel, QString("China Warehouse"));
    EXPECT_EQ(first.shipping, 90.0);
    ASSERT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(first.lines[0], (QStringList{"TR60", QString::number(kits), QString("$%1").arg(price)}));

    // Once an order exists the editor opens on that order's channel, even though it is still a
    // draft. The same product is suggested again, but on this channel its cost starts at $0.
    insert_row(c, "purchase_order", {{"channel", "Other"}, {"status", "Draft"}});
    c.commit();
    Opened after_other = order_opened();
    EXPECT_EQ(after_other.channel, QString("Other"));
    ASSERT_EQ(after_other.lines.size(), 1u);
    EXPECT_EQ(after_other.lines[0][2], QString("$0"));
}

}  // namespace dashboard_tests
