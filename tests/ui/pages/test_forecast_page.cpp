// The Forecast page as a real widget over a real database: the empty book's basis line, the
// direct-new default kept once typed, "Match Actuals", and a month's demand read on its own
// date when the forecast starts on a 31st.
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/money/forecast_view.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QChart>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QValueAxis>

#include <gtest/gtest.h>

namespace forecast_page_tests {

using namespace cw;
using test::add_person;
using test::insert_row;
using ui::ForecastView;

namespace {

using Id = std::int64_t;

// Every test gets its own temporary database and drives the page the way a user's session would:
// it pins today's date, writes rows, builds a ForecastView on the same connection, refreshes, and
// reads the widgets back. Figures arrive only after background work finishes, so each refresh,
// lever change or click must be followed by a wait before anything is checked. The expected texts
// and numbers depend on the pinned date as well as on the rows.
class ForecastPageTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Bound to db's connection, so db has to stay declared before it.
    db::Connection& c = db.conn();

    Id product(const QString& code = "TR60") {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code + " name"}, {"strength_mg", 10.0},
                                                {"price_unit", 50.0}, {"active", 1}, {"tier", 1}});
        // Commits here so that a caller can go straight on to people or a view.
        c.commit();
        return id;
    }
    // Reads the cards in the order findChildren returns them, and the expectations compare by
    // position. Every StatCard must contain a StatCardValue label, since the result is used
    // without a null check.
    static QStringList cards(const ForecastView& view) {
        QStringList out;
        for (const auto* card : view.findChildren<QFrame*>(QStringLiteral("StatCard")))
            out << card->findChild<QLabel*>(QStringLiteral("StatCardValue"))->text();
        return out;
    }
    static QStringList series_names(const ForecastView& view) {
        QStringList out;
        for (const auto* s : view.chart()->series()) out << s->name();
        return out;
    }
    // Sets a lever as typing would, and waits for the recompute.
    template <typename Field, typename Value>
    static void type(Field* field, Value value) {
        // setValue signals a change only when the value differs, so a test that wants a recompute
        // has to pass something other than the current value.
        field->setValue(value);
        test::wait_for_workers();
    }
};

}  // namespace

TEST_F(ForecastPageTest, AnEmptyBookShowsItsBasisAndStaysUnderTheBreaks) {
    dates::FixedToday fixed{QDate(2026, 3, 2)};
    ForecastView view(c);
    // Until the first load the five cards show a dash instead of zeros, and matching is disabled
    // because there are no actuals yet.
    EXPECT_EQ(cards(view), QStringList(5, ui::DASH));
    EXPECT_FALSE(view.match_button()->isEnabled());
    test::refresh_and_wait(view);

    // The growth figure agrees with 2 referrals ÷ 12 months = 16.7%, less the 3% churn, or 13.7%,
    // shown as 14%. In the example, 12 clients becoming 26 over two months is the square root of
    // 26 ÷ 12, about 1.47 a month.
    EXPECT_EQ(view.basis_label()->text(),
              QString("Basis: 0 active clients, avg $0 net / $0 revenue per client/mo. Growth compounds: each client "
                      "refers 2/yr plus 0 direct/mo \u2192 \u2248+14%/mo at today's size. "
                      "(e.g. 12\u219226 in 2 months \u2248 +47%/mo.)"));
    // The plan and procurement texts carry bold tags, while this one must be shown literally.
    EXPECT_EQ(view.basis_label()->textFormat(), Qt::PlainText);
    // Direct growth starts at 0 because there are no prospects to derive it from; the other three
    // levers have fixed starting values.
    EXPECT_EQ(view.direct_field()->value(), 0.0);
    EXPECT_EQ(view.referrals_field()->value(), 2.0);
    EXPECT_EQ(view.churn_field()->value(), 3.0);
    EXPECT_EQ(view.horizon_field()->value(), 12);
    EXPECT_EQ(cards(view), (QStringList{"0", "$0", "$0", "0", "$0"}));
    EXPECT_EQ(view.plan_label()->text(),
              QString("<b>Plan vs actual.</b> Expected \u2248 <b>0.0</b> new clients/mo at today's size; actual "
                      "<b>0</b> this month, <b>0.0</b>/mo trailing average."));
    EXPECT_EQ(view.procurement_label()->text(),
              QString("<b>Procurement.</b> By month 12 you'll buy ~<b>0 kits/mo</b> (~0 vials) to supply demand. "
                      "Stays under the 20+ break within this horizon. <b>Bac water:</b> ~0 bottles/mo (~0.0 BA10 "
                      "kits) \u2014 one 10mL bottle covers ~3.3 vials, not 1:1. Mark an order received to learn "
                      "your lead time for pacing."));
    EXPECT_EQ(series_names(view), (QStringList{"Revenue / mo", "Net / mo"}));
    // value(0) gives null when the chart has no such axis, which the assertion below catches. Both
    // pointers are read until the end of the test, so redraws must keep the same axis objects.
    auto* y = qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Vertical).value(0));
    auto* x = qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(x && y);
    // With every figure at zero the axis still gets a top of 100, as a range from 0 to 0 could not
    // be drawn.
    EXPECT_EQ(y->max(), 100.0);
    EXPECT_EQ(x->max(), 12.0);
    EXPECT_EQ(x->titleText(), QString("Months from now"));
    EXPECT_TRUE(view.match_button()->isEnabled());

    // A horizon of one month: two points, the axis from 0 to 1.
    type(view.horizon_field(), 1);
    // Month 0 is a point of its own, so a horizon of n months gives n + 1 points.
    EXPECT_EQ(qobject_cast<QLineSeries*>(view.chart()->series().value(0))->count(), 2);
    EXPECT_EQ(x->max(), 1.0);

    // The largest net goal of any month runs across the chart and lifts its top.
    insert_row(c, "goal", {{"metric", "net_profit"}, {"period", "2026-01"}, {"target", 1200.0}});
    // The smaller goal is the later one, and January is already past on March 2, so the line must
    // be chosen by size and not by date.
    insert_row(c, "goal", {{"metric", "net_profit"}, {"period", "2026-04"}, {"target", 800.0}});
    c.commit();
    test::refresh_and_wait(view);
    EXPECT_EQ(series_names(view), (QStringList{"Revenue / mo", "Net / mo", "Net goal $1,200"}));
    // The goal line gets 15% of headroom: 1200 × 1.15 = 1380.
    EXPECT_DOUBLE_EQ(y->max(), 1.15 * 1200);

    // The lines are kept from one drawing to the next: a new goal renames and moves its line,
    // a goal gone takes its line away, and a longer horizon gives the same lines more points.
    auto* revenue = view.chart()->series().value(0);
    c.exec("UPDATE goal SET target = 1500.0 WHERE period = '2026-01'");
    c.commit();
    test::refresh_and_wait(view);
    EXPECT_EQ(series_names(view), (QStringList{"Revenue / mo", "Net / mo", "Net goal $1,500"}));
    const auto* goal = qobject_cast<QLineSeries*>(view.chart()->series().value(2));
    ASSERT_TRUE(goal);
    // The goal is a flat line of two points, from month 0 to the horizon, which is still 1 here.
    EXPECT_EQ(goal->points(), (QList<QPointF>{{0.0, 1500.0}, {1.0, 1500.0}}));
    EXPECT_DOUBLE_EQ(y->max(), 1.15 * 1500);
    c.exec("DELETE FROM goal");
    c.commit();
    test::refresh_and_wait(view);
    EXPECT_EQ(series_names(view), (QStringList{"Revenue / mo", "Net / mo"}));
    // The top falls back once the goal is gone; the earlier 1725 must not stick.
    EXPECT_EQ(y->max(), 100.0);
    type(view.horizon_field(), 3);
    // Compares addresses: the series must be the same object as before the redraws, not an equal
    // new one.
    EXPECT_EQ(view.chart()->series().value(0), revenue);
    EXPECT_EQ(qobject_cast<QLineSeries*>(revenue)->count(), 4);
    EXPECT_EQ(x->max(), 3.0);
}

TEST_F(ForecastPageTest, TheDirectDefaultFollowsThePipelineUntilTyped) {
    dates::FixedToday fixed{QDate(2026, 3, 2)};
    add_person(c, "Hot", "prospect", {{"pipeline_status", "hot"}, {"created_at", "2026-02-20"}});
    add_person(c, "Closing", "prospect", {{"pipeline_status", "closing"}, {"created_at", "2026-02-20"}});
    ForecastView view(c);
    test::refresh_and_wait(view);
    // 1.6 ÷ 3 is 0.533, and the spin box rounds to its shown decimals, so an exact comparison with
    // 0.5 holds.
    EXPECT_EQ(view.direct_field()->value(), 0.5);  // (0.7 + 0.9) ÷ 3
    EXPECT_TRUE(view.basis_label()->text().contains("plus 0.5 direct/mo"));

    // Untouched, the field follows the pipeline.
    add_person(c, "Warm", "prospect", {{"pipeline_status", "warm"}, {"created_at", "2026-02-20"}});
    test::refresh_and_wait(view);
    EXPECT_EQ(view.direct_field()->value(), 0.7);  // 2.0 ÷ 3

    // A typed figure stays on later refreshes.
    type(view.direct_field(), 2.0);
    EXPECT_TRUE(view.basis_label()->text().contains("plus 2 direct/mo"));
    // The pipeline now sums to 2.9, which would give about 1.0, so a field that still followed it
    // would no longer read 2.
    add_person(c, "Closing too", "prospect", {{"pipeline_status", "closing"}, {"created_at", "2026-02-20"}});
    test::refresh_and_wait(view);
    // The second refresh catches a typed figure that survives one reload but is forgotten during
    // it.
    test::refresh_and_wait(view);
    EXPECT_EQ(view.direct_field()->value(), 2.0);
    EXPECT_TRUE(view.basis_label()->text().contains("plus 2 direct/mo"));
}

TEST_F(ForecastPageTest, MatchActualsSetsTheDirectGrowthTheReferralsLeaveOver) {
    // The window's completed months are October to February; the half-finished March is left out
    // of the average.
    dates::FixedToday fixed{QDate(2026, 3, 15)};
    const Id p = product();
    // Thirty active clients; six of them started in the five completed months of the window.
    const char* recent[] = {"2025-10-04", "2025-11-12", "2025-11-30", "2025-12-01", "2026-01-15", "2026-02-27"};
    // The first six take the recent dates. The other 24 started in May 2024, outside the window,
    // so they add to the active count but not to the average.
    for (int i = 0; i < 30; ++i)
        add_person(c, QString("Client %1").arg(i), "active",
                   {{"product_id", p}, {"weekly_dose_mg", 10.0},
                    {"activated_date", i < 6 ? QString(recent[i]) : QString("2024-05-01")}});
    ForecastView view(c);
    test::refresh_and_wait(view);
    // Six starts over five months: 6 ÷ 5 = 1.2.
    EXPECT_TRUE(view.plan_label()->text().contains("<b>1.2</b>/mo trailing average"));

    // Moves the field off 0 first; otherwise the 0 expected below would also pass if the click did
    // nothing.
    type(view.direct_field(), 3.0);
    // Matching may change the lever on the page but must not write to the database. The wait sits
    // inside the callback so that background work is covered too.
    test::expect_unchanged(db, [&] {
        view.match_button()->click();  // 1.2 − 2 ÷ 12 × 30 is below 0
        test::wait_for_workers();
    });
    // Referrals alone would bring 5 clients a month, so the remainder is 1.2 − 5 = −3.8 and is
    // held at 0.
    EXPECT_EQ(view.direct_field()->value(), 0.0);
    EXPECT_TRUE(view.basis_label()->text().contains("plus 0 direct/mo"));

    // With no referrals the whole 1.2 is left for direct growth.
    type(view.referrals_field(), 0.0);
    view.match_button()->click();
    test::wait_for_workers();
    EXPECT_EQ(view.direct_field()->value(), 1.2);
    // The result on show must have been computed with the matched figure, not merely have the
    // field display it.
    EXPECT_EQ(view.shown()->levers.direct_per_month, 1.2);
    EXPECT_EQ(view.match_button()->toolTip(),
              QString("Set Direct new/mo so the plan matches your actual trailing-average growth."));
}

TEST_F(ForecastPageTest, AForecastStartedOnTheThirtyFirstReadsTheNextMonthAtItsEnd) {
    // One month after January 31 is February 28, as 2027 is no leap year. Running over into March
    // would land in the ladder's fifth week and double the demand.
    dates::FixedToday fixed{QDate(2027, 1, 31)};
    settings::set_setting(c, "shelf_life_days", "0");
    const Id p = product();
    // One vial a week through February, two from March 1 (the ladder's fifth week).
    const Id ladder = insert_row(c, "dose_template", {{"name", "Step up"}});
    // A vial holds 10 mg, so this step uses one a week. Week 1 starts on February 1, which puts
    // the start of week 5 28 days later, on March 1.
    insert_row(c, "dose_step", {{"template_id", ladder}, {"week_start", 1}, {"weekly_dose_mg", 10.0}});
    insert_row(c, "dose_step", {{"template_id", ladder}, {"week_start", 5}, {"weekly_dose_mg", 20.0}});
    c.commit();
    add_person(c, "Ladder", "active",
               {{"product_id", p}, {"dose_template_id", ladder}, {"titration_start_date", "2027-02-01"},
                {"weekly_dose_mg", 10.0}});

    ForecastView view(c);
    // The levers are set before the first load. Without referrals or churn, the single client
    // stays exactly one, and demand depends on the dose alone.
    view.referrals_field()->setValue(0.0);
    view.churn_field()->setValue(0.0);
    view.horizon_field()->setValue(1);
    test::refresh_and_wait(view);
    // Points are indexed by month, and the assertion guards the access to points[1] below.
    ASSERT_EQ(view.shown()->points.size(), 2u);
    // February 28, not March 3: still one vial a week.
    EXPECT_NEAR(view.shown()->points[1].vials_demand, 30.0 / 7, 1e-9);
    // 30 ÷ 7 is 4.29, shown as 4 vials, too few for a kit.
    EXPECT_TRUE(view.procurement_label()->text().contains("By month 1 you'll buy ~<b>0 kits/mo</b> (~4 vials)"));

    // The second month is counted from January 31 again, not from February 28, so it ends on March
    // 31.
    type(view.horizon_field(), 2);  // March 31: two vials a week
    EXPECT_NEAR(view.shown()->points[2].vials_demand, 60.0 / 7, 1e-9);
    // 60 ÷ 7 is 8.57, shown as 9.
    EXPECT_TRUE(view.procurement_label()->text().contains("(~9 vials)"));
}

}  // namespace forecast_page_tests
