// The "Suggest order" dialog as a real widget over a real database.
#include "app/core/settings.h"
#include "app/stock/catalog.h"
#include "app/stock/offerings.h"
#include "app/stock/supplier_registry.h"
#include "app/ui/dialogs/orders/optimizer_dialog.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace optimizer_dialog_tests {

using namespace cw;
using ui::OptimizerDialog;

namespace {

// Starts each test with a peptide, TR60, its bac water, BA10, and the settings that tie the two
// together. The product rows are inserted by member initializers, so `db` and `conn` must stay
// declared above them.
class OptimizerTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& conn = db.conn();
    std::int64_t tr60 = product("TR60");
    std::int64_t ba10 = product("BA10");

    OptimizerTest() {
        settings::set_setting(conn, "bac_ml_per_recon", "2.0");  // 0.2 bac vials per peptide vial
        settings::set_setting(conn, "bac_vial_ml", "10.0");
    }
    // Returns the new row's id. The name is the code followed by " name", which is the text the
    // product picker shows.
    std::int64_t product(const QString& code) {
        return test::insert_row(conn, "product", {{"code", code}, {"name", code + " name"}, {"active", 1}, {"tier", 1}});
    }
    // Reads the cells as shown, so the tests compare rounded and formatted text. Every cell must
    // hold an item, since the pointer is not checked.
    static QStringList row(QTableWidget* t, int r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c) cells << t->item(r, c)->text();
        return cells;
    }
};

// Ten vials a week for 8 weeks is 80 vials, or 8 kits of 10. With 90 shipping, 8 × 255 + 90 =
// 2,130, or 26.62 a vial. 20 kits come to 4,990, or 24.95 a vial, and 50 kits to 11,790, or 23.58.
// The 50 kits are cheapest but last 50 weeks, past the 26-week limit, so 20 is the recommended row
// in bold.
TEST_F(OptimizerTest, CataloguePricesTheTr60Example) {
    OptimizerDialog d(conn);
    EXPECT_EQ(d.product()->count(), 1);  // BA10 is never offered
    EXPECT_EQ(d.product()->currentText(), QString::fromUtf8("TR60 — TR60 name"));
    d.weekly_demand()->setValue(10);
    QTableWidget* t = d.options_table();
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(row(t, 0), (QStringList{"Cover need", "8", "$255", "$2,130", "$26.62", "8 wk"}));
    EXPECT_EQ(row(t, 1), (QStringList{"Reach 20+", "20", "$245", "$4,990", "$24.95", "20 wk"}));
    EXPECT_EQ(row(t, 2), (QStringList{"Reach 50+", "50", "$234", "$11,790", "$23.58", "50 wk"}));
    EXPECT_TRUE(t->item(1, 0)->font().bold());
    EXPECT_FALSE(t->item(0, 0)->font().bold());
    // The saving is 26.625 − 24.95 = 1.675 a vial, shown as 1.68, and 335 over 200 vials. Those
    // vials need 200 × 0.2 = 40 vials of bac water, which is 4 kits.
    EXPECT_EQ(d.recommendation()->text(),
              QString::fromUtf8("<b>Order 20 kits of TR60</b> via China Warehouse — landed <b>$24.95/vial</b> "
                                "($4,990 total, covers ~20 weeks). Stretching from 8 to 20 kits hits a price break "
                                "and saves <b>$1.68/vial</b> ($335 on the order). Also order <b>~4 BA10 bac-water "
                                "kit(s)</b> to reconstitute those 200 vials."));
    EXPECT_TRUE(d.create_button()->isEnabled());

    const auto p = d.prefill();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->channel, "China Warehouse");
    // Catalogue prices belong to no supplier, so only the channel is passed on.
    EXPECT_FALSE(p->supplier_id);
    EXPECT_EQ(p->shipping, 90.0);
    ASSERT_EQ(p->lines.size(), 2u);
    EXPECT_EQ(p->lines[0].product_id, tr60);
    EXPECT_EQ(p->lines[0].qty_kits, 20);
    EXPECT_EQ(p->lines[0].unit_cost, 245);
    EXPECT_EQ(p->lines[0].vials_per_kit, 10.0);
    EXPECT_EQ(p->lines[1].product_id, ba10);
    EXPECT_EQ(p->lines[1].qty_kits, 4);
    EXPECT_EQ(p->lines[1].unit_cost, catalog::kit_price("China Warehouse", "BA10", 4).value());
    EXPECT_FALSE(p->lines[1].vials_per_kit);

    // The cover option itself carries no saving sentence; dose-free mode pairs the bac water.
    settings::set_setting(conn, "dosing_safe", "1");
    // A limit of 8 weeks leaves only the cover option, and 80 × 0.2 = 16 bac vials round up to 2
    // kits. The change also recalculates, which is when the new dose-free setting is read.
    d.max_weeks()->setValue(8);
    EXPECT_EQ(d.recommendation()->text(),
              QString::fromUtf8("<b>Order 8 kits of TR60</b> via China Warehouse — landed <b>$26.62/vial</b> "
                                "($2,130 total, covers ~8 weeks). Also order <b>~2 BA10 bac-water kit(s)</b> to pair "
                                "with those 80 vials."));
    // A shipping setting that is not a number prices with 90.
    settings::set_setting(conn, "ship_cost_per_order", "lots");
    d.recalculate();
    EXPECT_EQ(row(t, 0)[3], "$2,130");
}

// Without a demand the cover option is a single kit and no size has a number of weeks. The limit
// cannot rule anything out, so the 50 kits at 23.58 a vial win.
TEST_F(OptimizerTest, NoDemandRecommendsTheCheapestPerVial) {
    OptimizerDialog d(conn);
    EXPECT_DOUBLE_EQ(d.weekly_demand()->value(), 0.0);
    QTableWidget* t = d.options_table();
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(row(t, 0)[0], "Cover need");
    EXPECT_EQ(row(t, 0)[1], "1");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(row(t, r)[5], QString::fromUtf8("—"));
    EXPECT_TRUE(d.recommendation()->text().startsWith("<b>Order 50 kits of TR60</b>"));
    EXPECT_TRUE(d.recommendation()->text().contains("($11,790 total)."));
    // The line says which rule chose the size, and why the cover limit did not hold it back.
    EXPECT_TRUE(d.recommendation()->text().contains(
        "($11,790 total). No demand known: the lowest landed cost among all sizes; the 26-week limit needs a demand "
        "to apply. Stretching from 1 to 50 kits"))
        << d.recommendation()->text().toStdString();
    // Even one kit of 10 vials lasts over 33 weeks at 0.3 a week, so no size fits the limit and
    // the cheapest is chosen again: 500 / 0.3 is about 1667 weeks.
    d.weekly_demand()->setValue(0.3);
    EXPECT_TRUE(d.recommendation()->text().contains(
        "covers ~1667 weeks). Every size outlasts the 26-week limit: the lowest landed cost among all sizes. "
        "Stretching"))
        << d.recommendation()->text().toStdString();
    // Now 8 and 20 kits fit within the limit, so the sentence explaining the exception goes away.
    d.weekly_demand()->setValue(10);
    EXPECT_FALSE(d.recommendation()->text().contains("limit"));
}

TEST_F(OptimizerTest, ASupplierThatDoesNotCarryTheProductAndItsOwnBreaks) {
    // Has no offerings at all. The angle brackets and ampersand in the name check that it is
    // escaped before it goes into the rich text of the recommendation.
    const auto peak = suppliers::upsert_supplier(conn, {.name = "Peak <Labs> & Co", .ship_cost = 0.0});
    const auto north = suppliers::upsert_supplier(conn, {.name = "Northwind", .ship_cost = 40.0});
    const auto offering = suppliers::upsert_offering(
        conn, {.supplier_id = north, .product_id = tr60, .cost_full_kit = 100, .kit_size = 5, .channel = "China Warehouse"});
    suppliers::set_offering_tiers(conn, offering, {{.min_kits = 10.0, .cost_per_kit = 90.0}});
    OptimizerDialog d(conn);
    d.weekly_demand()->setValue(5);
    // Entries carry the supplier id as a `qlonglong`, so the search value is wrapped in the same
    // type.
    d.supplier()->setCurrentIndex(d.supplier()->findData(QVariant::fromValue<qlonglong>(peak)));
    EXPECT_EQ(d.options_table()->rowCount(), 0);
    EXPECT_EQ(d.recommendation()->text(),
              "Peak &lt;Labs&gt; &amp; Co doesn't carry TR60. Pick another supplier, or use catalog prices.");
    EXPECT_FALSE(d.create_button()->isEnabled());
    EXPECT_FALSE(d.prefill());

    d.supplier()->setCurrentIndex(d.supplier()->findData(QVariant::fromValue<qlonglong>(north)));
    // 40 vials to cover at 5 a kit: 8 kits, then the 10-kit break.
    QTableWidget* t = d.options_table();
    // The supplier's own break replaces the catalogue's 20 and 50. 8 × 100 + 40 = 840 over 40
    // vials is 21.00 each, and 10 × 90 + 40 = 940 over 50 vials is 18.80.
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(row(t, 0), (QStringList{"Cover need", "8", "$100", "$840", "$21.00", "8 wk"}));
    EXPECT_EQ(row(t, 1), (QStringList{"Reach 10+", "10", "$90", "$940", "$18.80", "10 wk"}));
    const auto p = d.prefill();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->supplier_id, north);
    EXPECT_EQ(p->shipping, 40.0);
    EXPECT_EQ(p->lines[0].vials_per_kit, 5.0);
    EXPECT_EQ(p->lines[1].qty_kits, 1);  // 50 vials × 0.2 = 10 bac vials: one kit

    // The first entry means catalogue prices, which bring back the three options. The table is
    // refilled in place, so `t` stays valid.
    d.supplier()->setCurrentIndex(0);
    EXPECT_EQ(t->rowCount(), 3);
    EXPECT_TRUE(d.create_button()->isEnabled());
    d.channel()->setCurrentText("US Warehouse");
    EXPECT_TRUE(d.recommendation()->text().contains("via US Warehouse"));
}

TEST_F(OptimizerTest, AProductTheCatalogueDoesNotPrice) {
    // With TR60 inactive and BA10 not offered, ZZ99 is the only product left to choose, and the
    // catalogue has no price for it.
    conn.exec("UPDATE product SET active = 0 WHERE id = ?", {tr60});
    conn.commit();
    product("ZZ99");
    OptimizerDialog d(conn);
    EXPECT_EQ(d.options_table()->rowCount(), 0);
    EXPECT_EQ(d.recommendation()->text(), "No price for ZZ99 from China Warehouse.");
    EXPECT_FALSE(d.create_button()->isEnabled());
}

TEST_F(OptimizerTest, TheActiveClientsDemandSeedsTheWeeklyField) {
    // A client on 10 mg vials whose weekly dose uses 30.4 vials a month, no shelf-life cap.
    settings::set_setting(conn, "shelf_life_days", "0");
    conn.exec("UPDATE product SET strength_mg = 10 WHERE id = ?", {tr60});
    // The dose works out at about 70.93 mg a week. In 10 mg vials that is 30.4 vials over 30 days,
    // which the field shows as 7 a week.
    test::insert_row(conn, "person", {{"name", "C"}, {"stage", "active"}, {"product_id", tr60},
                                      {"weekly_dose_mg", 30.4 * 7.0 * 10.0 / 30.0}});
    conn.commit();
    OptimizerDialog d(conn);
    EXPECT_DOUBLE_EQ(d.weekly_demand()->value(), 7.0);
    // 8 weeks at 7 vials: 56 vials, 6 kits to cover.
    EXPECT_EQ(row(d.options_table(), 0)[0], "Cover need");
    EXPECT_EQ(row(d.options_table(), 0)[1], "6");
}

TEST_F(OptimizerTest, WithoutBacWaterTheOrderHasOneLine) {
    // At 0 ml per vial no bac water is needed, so the order leaves that line out instead of adding
    // one for zero kits.
    settings::set_setting(conn, "bac_ml_per_recon", "0");
    OptimizerDialog d(conn);
    d.weekly_demand()->setValue(10);
    ASSERT_TRUE(d.prefill());
    EXPECT_EQ(d.prefill()->lines.size(), 1u);
}

}  // namespace

}  // namespace optimizer_dialog_tests
