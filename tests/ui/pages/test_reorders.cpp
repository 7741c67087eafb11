// The Reorder Alerts page as a real widget over a real database: the cadence beside each
// alert and the verdict on the gap between them.
#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/ui/kit/theme.h"
#include "app/ui/pages/inventory/reorder_view.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QFont>
#include <QTableView>

#include <gtest/gtest.h>

namespace reorders_tests {

using namespace cw;
using test::insert_row;
using ui::ReorderView;

namespace {

using Id = std::int64_t;

// The column order of the page's model. It is unscoped so that the names convert to the int column
// that index() takes; the tests depend on the order matching the model.
enum Column { CUSTOMER, PRODUCT, WEEKS, RUNOUT, REORDER_BY, DAYS, URGENCY, CADENCE, VERDICT };

const QDate TODAY(2026, 3, 1);

// Fixture for the alerts page. Tests build clients and delivery histories relative to the run-out
// date that the alerts themselves report, so they fix the gap in days between cadence and run-out
// without hard-coding a date.
class ReordersTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();

    // The code doubles as the name. The strength of 10 mg matters: it equals the weekly dose given
    // to clients, so one vial covers one week.
    Id product(const QString& code) {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code}, {"strength_mg", 10.0}, {"active", 1}});
        c.commit();
        return id;
    }
    // An active client on a flat dose whose supply, opened today, runs out some weeks ahead.
    Id client(const QString& name, Id product_id, double vials) {
        // By dose alone the vials are weeks: 6.0 vials x 10 mg / 10 mg a week = 6 weeks from
        // today.
        const Id id = insert_row(c, "person", {{"name", name}, {"stage", "active"}, {"product_id", product_id},
                                               {"weekly_dose_mg", 10.0}, {"current_vials", vials},
                                               {"last_opened_date", dates::iso(TODAY)}});
        c.commit();
        return id;
    }
    void delivered(Id person, Id product_id, const QDate& day) {
        insert_row(c, "client_backfill",
                   {{"person_id", person}, {"product_id", product_id}, {"delivered_date", dates::iso(day)}, {"vials", 2.0}});
        c.commit();
    }
    // Two deliveries 20 days apart, so that the history expects the client back on `expected`.
    void expecting(Id person, Id product_id, const QDate& expected) {
        // The interval is 20 days and the last delivery is 20 days before the expected day, so
        // adding one more interval lands exactly on it.
        delivered(person, product_id, expected.addDays(-40));
        delivered(person, product_id, expected.addDays(-20));
    }
    // Asks the alerts for the date instead of computing it here, so the tests follow whatever rule
    // gives the run-out.
    QDate runout_of(Id person, const QString& code) {
        for (const auto& a : franchisee::reorder_alerts(c, TODAY))
            if (a.person_id == person && a.product_code == code) return a.runout_date;
        // Records a failure but does not stop the test; the invalid date returned afterwards is
        // what a caller can check for.
        ADD_FAILURE() << "no alert";
        return {};
    }
    // A cell of the page's table as the view draws it.
    static QVariant cell(const QTableView* t, int r, int col, int role = Qt::DisplayRole) {
        // Goes through the model with a role, so text, colour and font are all read the same way.
        return t->model()->index(r, col).data(role);
    }
    static QString text(const QTableView* t, int r, int col) { return cell(t, r, col).toString(); }
    static QColor ink(const QTableView* t, int r, int col) {
        return cell(t, r, col, Qt::ForegroundRole).value<QBrush>().color();
    }
    static bool bold(const QTableView* t, int r, int col) { return cell(t, r, col, Qt::FontRole).value<QFont>().bold(); }
    static int rows(const QTableView* t) { return t->model()->rowCount(); }
    // Looks a row up by client and product, because one client can have several alerts and the row
    // order is not fixed by the test. If nothing matches it records a failure and returns row 0,
    // so later checks may fail too.
    int row_of(ReorderView& page, const QString& name, const QString& code) {
        QTableView* t = page.alerts_table();
        for (int r = 0; r < rows(t); ++r)
            if (text(t, r, CUSTOMER) == name && text(t, r, PRODUCT) == code) return r;
        ADD_FAILURE() << "no row for " << name.toStdString();
        return 0;
    }
};

}  // namespace

TEST_F(ReordersTest, TheVerdictTurnsOnFourteenDaysEitherWay) {
    struct Case {
        // Days from the run-out to the day the history expects: positive is later, negative is
        // sooner, and no value means there is no cadence to compare.
        std::optional<long long> gap;
        QString text;
        QString colour;
        bool bold;
    };
    // 14 days either way still agrees and 15 does not, so the limit itself is inside the
    // tolerance. The later side is a caution, while the sooner side gets the error colour.
    const Case cases[] = {
        {0, "agrees", ui::SUCCESS_INK, false},
        {14, "agrees", ui::SUCCESS_INK, false},
        {-14, "agrees", ui::SUCCESS_INK, false},
        {15, "behavior says 15d later", ui::CAUTION_INK, true},
        {-15, "behavior says 15d SOONER", ui::ERROR_INK, true},
        {-19, "behavior says 19d SOONER", ui::ERROR_INK, true},
        {std::nullopt, "no history", ui::DISABLED_INK, false},
    };
    // Pins the constant, since the cases above are written for a limit of 14.
    EXPECT_EQ(ui::CADENCE_FLAG_DAYS, 14);
    for (const Case& k : cases) {
        const ui::CadenceVerdict v = ui::cadence_verdict(k.gap);
        EXPECT_EQ(v.text, k.text);
        EXPECT_EQ(v.colour, k.colour);
        EXPECT_EQ(v.bold, k.bold);
    }
}

TEST_F(ReordersTest, EachAlertShowsTheCadenceOfItsClientAndProduct) {
    const Id bpc = product("BPC-10");
    const Id tb = product("TB-5");
    // All five clients have the same dose, supply and opening day, so they share one run-out date
    // and Ari's can serve for the others.
    const Id ari = client("Ari", bpc, 6.0);
    const Id bo = client("Bo", bpc, 6.0);
    const Id cy = client("Cy", bpc, 6.0);
    const Id di = client("Di", bpc, 6.0);
    const Id eli = client("Eli", bpc, 6.0);
    const QDate runout = runout_of(ari, "BPC-10");
    // Stops here if Ari has no alert, because the histories below are all counted from this date.
    ASSERT_TRUE(runout.isValid());

    // Three deliveries two weeks apart.
    for (int i = 0; i < 3; ++i) delivered(ari, bpc, runout.addDays(-42 + 14 * i));
    // Bo's deliveries fall 25 and 5 days before the run-out, so the next is due 15 days after it:
    // the first gap past the limit. Cy's, at 59 and 39 days before, point to 19 days before it.
    expecting(bo, bpc, runout.addDays(15));
    expecting(cy, bpc, runout.addDays(-19));
    delivered(di, bpc, runout.addDays(-10));  // one delivery: no cadence
    // Exactly 14 days early, so this one still has to agree.
    expecting(eli, bpc, runout.addDays(-14));
    // Eli's stack product follows its own history, not the primary product's.
    insert_row(c, "stack_item", {{"person_id", eli}, {"product_id", tb}, {"weekly_dose_mg", 10.0},
                                 {"current_vials", 6.0}, {"last_opened_date", dates::iso(TODAY)}});
    c.commit();
    // The stack product's run-out is known only once its row is stored, so this comes after the
    // insert. Its gap of 30 days differs from the -14 of Eli's primary product, so a mix-up of the
    // two histories would show.
    expecting(eli, tb, runout_of(eli, "TB-5").addDays(30));

    ReorderView page(c);
    // Takes the day as an argument, so the page computes from the same TODAY as runout_of().
    page.refresh_as_of(TODAY);
    test::wait_for_workers();
    QTableView* t = page.alerts_table();
    // One alert for each of the five clients plus one for Eli's stack product.
    ASSERT_EQ(rows(t), 6);

    const auto check = [&](const QString& name, const QString& code, const QString& cadence, const QString& verdict) {
        // Adds the client and product to any failure inside the helper, which is called for six
        // different rows.
        SCOPED_TRACE(name.toStdString() + " " + code.toStdString());
        const int r = row_of(page, name, code);
        EXPECT_EQ(text(t, r, CADENCE), cadence);
        EXPECT_EQ(text(t, r, VERDICT), verdict);
    };
    // Ari's deliveries are 42, 28 and 14 days before the run-out. One more step of 14 lands on the
    // run-out itself, a gap of 0. The text gives the expected day, the interval and the number of
    // deliveries.
    check("Ari", "BPC-10", QString("\u2248 %1 (every ~14d \u00d7 3)").arg(dates::iso(runout)), "agrees");
    check("Bo", "BPC-10", QString("\u2248 %1 (every ~20d \u00d7 2)").arg(dates::iso(runout.addDays(15))),
          "behavior says 15d later");
    check("Cy", "BPC-10", QString("\u2248 %1 (every ~20d \u00d7 2)").arg(dates::iso(runout.addDays(-19))),
          "behavior says 19d SOONER");
    check("Di", "BPC-10", "\u2014", "no history");
    check("Eli", "BPC-10", QString("\u2248 %1 (every ~20d \u00d7 2)").arg(dates::iso(runout.addDays(-14))), "agrees");
    check("Eli", "TB-5", QString("\u2248 %1 (every ~20d \u00d7 2)").arg(dates::iso(runout_of(eli, "TB-5").addDays(30))),
          "behavior says 30d later");

    const int cy_row = row_of(page, "Cy", "BPC-10");
    // Checks that the verdict's colour and weight reach the table cell, not just the function that
    // chooses them.
    EXPECT_EQ(ink(t, cy_row, VERDICT), QColor(ui::ERROR_INK));
    EXPECT_TRUE(bold(t, cy_row, VERDICT));
    EXPECT_FALSE(bold(t, row_of(page, "Ari", "BPC-10"), VERDICT));
}

TEST_F(ReordersTest, TheModelColumnsFollowTheAlert) {
    const Id bpc = product("BPC-10");
    client("Ari", bpc, 1.0);   // runs out within the buffer
    client("Bo", bpc, 30.0);   // far off
    ReorderView page(c);
    page.refresh_as_of(TODAY);
    test::wait_for_workers();
    QTableView* t = page.alerts_table();
    // Computed separately for the same day. Comparing row r with alert r also checks that the page
    // keeps the order of the alerts.
    const auto alerts = franchisee::reorder_alerts(c, TODAY);
    ASSERT_EQ(rows(t), static_cast<int>(alerts.size()));
    // The loop below is written for two rows, so the test stops here on any other count.
    ASSERT_EQ(alerts.size(), 2u);
    for (int r = 0; r < 2; ++r) {
        const auto& a = alerts[static_cast<std::size_t>(r)];
        EXPECT_EQ(text(t, r, CUSTOMER), a.name);
        EXPECT_EQ(text(t, r, WEEKS), QString::number(a.weeks_left, 'f', 1));
        EXPECT_EQ(text(t, r, RUNOUT), dates::iso(a.runout_date));
        EXPECT_EQ(text(t, r, REORDER_BY), dates::iso(a.reorder_date));
        EXPECT_EQ(text(t, r, DAYS), QString::number(a.days_until_runout));
        // The colour is looked up by the alert's urgency, and at() throws if the map has no entry
        // for it.
        EXPECT_EQ(ink(t, r, URGENCY), QColor(ui::URGENCY_COLOR.at(a.urgency)));
        EXPECT_TRUE(bold(t, r, URGENCY));
    }
    // Ari, with a single vial, comes first as due now; Bo's 30 vials put him after her as ok.
    EXPECT_EQ(text(t, 0, URGENCY), "due now");
    EXPECT_EQ(text(t, 1, URGENCY), "ok");
}

// A product with no client has no supply to run out, so the page must finish its load with no rows
// and no error.
TEST_F(ReordersTest, NoAlertsLeaveAnEmptyTable) {
    product("BPC-10");
    ReorderView page(c);
    test::refresh_and_wait(page);
    EXPECT_EQ(rows(page.alerts_table()), 0);
}

}  // namespace reorders_tests
