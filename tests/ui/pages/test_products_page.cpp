// The product editors and the Products page, as real widgets over a real database.
#include "app/clients/franchisee.h"
#include "app/core/settings.h"
#include "app/model/titration.h"
#include "app/ui/dialogs/sourcing/add_from_catalog_dialog.h"
#include "app/ui/dialogs/sourcing/product_edit_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/pages/sourcing/products_view.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace products_page_tests {

using namespace cw;
using ui::AddFromCatalogDialog;
using ui::ProductEditDialog;
using ui::ProductsView;

namespace {

// `base` with the columns of `more` added, a column already in `base` taking its value from `more`.
void merge(test::Columns& base, const test::Columns& more) {
    // Overwriting in place keeps a column from being listed twice in one insert. With `active` 1
    // in the base and 0 in `more`, the result holds a single `active` of 0. New columns go to the
    // end, and the search is linear, which is fine for a handful of columns.
    for (const auto& [name, value] : more) {
        auto it = std::find_if(base.begin(), base.end(), [&](const auto& c) { return c.first == name; });
        if (it == base.end()) base.emplace_back(name, value);
        else it->second = value;
    }
}

// Each test works on its own temporary database. The helpers commit what they insert, so a page or
// a reopened connection can see the rows at once.
class ProductsTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& conn = db.conn();

    std::int64_t product(const test::Columns& cols) {
        const auto id = test::insert_row(conn, "product", cols);
        conn.commit();
        return id;
    }
    // Active unless `more` says otherwise, which is how a test makes a dormant supplier.
    std::int64_t supplier(const QString& name, const test::Columns& more = {}) {
        test::Columns cols = {{"name", name}, {"active", 1}};
        merge(cols, more);
        const auto id = test::insert_row(conn, "supplier", cols);
        conn.commit();
        return id;
    }
    // Ties a supplier to a product. The same pair may be given more than once, for instance once
    // per channel or price, and each call adds a row.
    std::int64_t offering(std::int64_t supplier_id, std::int64_t product_id, const test::Columns& more) {
        test::Columns cols = {{"supplier_id", supplier_id}, {"product_id", product_id}, {"active", 1}};
        merge(cols, more);
        const auto id = test::insert_row(conn, "supplier_product", cols);
        conn.commit();
        return id;
    }
    // A received order of `supplier` on `channel` that took `days` from ordering to delivery.
    void received(std::int64_t supplier_id, const QString& channel, int days) {
        // A fixed day keeps the result independent of the clock. Only the distance matters: with
        // `days` 8 the order is delivered on 2026-01-13.
        const QDate ordered(2026, 1, 5);
        test::insert_row(conn, "purchase_order",
                         {{"supplier_id", supplier_id}, {"channel", channel}, {"status", "Received"},
                          {"ordered_date", ordered.toString(Qt::ISODate)},
                          {"delivered_date", ordered.addDays(days).toString(Qt::ISODate)}});
        conn.commit();
    }
    // The product behind the price index: $50 over $20 gives the factor 2.5 that the suggested
    // prices are built on. Changing either figure changes the expected suggestions.
    void control_product() { product({{"code", "TR60"}, {"name", "Tirzepatide"}, {"cost_per_vial", 20.0},
                                      {"price_unit", 50.0}, {"active", 1}}); }

    // Rows are looked up by code because sorting moves them. Returns -1 when no row has the code,
    // so a caller that indexes with the result relies on the product being listed.
    static int row_of(QTableWidget* t, const QString& code) {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, ProductsView::CODE)->text() == code) return r;
        return -1;
    }
    // A missing row comes back as a readable marker, so the comparison fails with a clear message
    // where an index of -1 would lead to a null item.
    static QString cell(QTableWidget* t, const QString& code, int col) {
        const int r = row_of(t, code);
        return r < 0 ? QString("<no row>") : t->item(r, col)->text();
    }
    // Follows the current sort order, and rows hidden by the filter are included.
    static QStringList column(QTableWidget* t, int col) {
        QStringList texts;
        for (int r = 0; r < t->rowCount(); ++r) texts << t->item(r, col)->text();
        return texts;
    }
};

// The code is stored as the entry's data, so the lookup does not depend on the displayed text. For
// an unknown code `findData` gives -1, which leaves the picker with no entry chosen.
void pick(AddFromCatalogDialog& d, const QString& code) {
    d.item_picker()->setCurrentIndex(d.item_picker()->findData(code));
}

}  // namespace

// ---------------------------------------------------------------- the catalogue dialog

TEST(StrengthFromSpec, ReadsTheMilligramsBeforeTheFirstMg) {
    // Outer spaces and letter case do not matter, and only the first amount counts: "10 mg + 5mg"
    // is 10. Another unit, or a missing or unreadable number, gives 0, so 0 stands for no strength
    // in milligrams.
    const std::pair<const char*, double> cases[] = {
        {"10mg", 10},  {"0.43mg", 0.43}, {" 5 MG ", 5}, {"3ml", 0},   {"75iu", 0},
        {"mg", 0},     {"abcmg", 0},     {"2.5mg/ml", 2.5}, {"", 0}, {"10 mg + 5mg", 10},
    };
    for (const auto& [spec, mg] : cases) EXPECT_DOUBLE_EQ(ui::detail::strength_from_spec(spec), mg) << spec;
}

TEST_F(ProductsTest, CatalogPickCostsTheKitOverTenAndSuggestsTheIndexedPrice) {
    // Without this product there is no index and the dialog suggests nothing, as the next test
    // shows.
    control_product();
    AddFromCatalogDialog d(conn);
    EXPECT_EQ(d.windowTitle(), QString("Add product from catalog"));
    EXPECT_EQ(d.tier_picker()->currentText(), QString("Offered"));
    EXPECT_EQ(d.item_picker()->itemText(d.item_picker()->findData("P10")), QString("P10 \u2014 Pinealon (10mg)"));

    pick(d, "P10");  // China 1+ kit $91
    EXPECT_DOUBLE_EQ(d.sell_field()->value(), 23.0);  // 9.10 × 2.5 = 22.75, whole dollars
    EXPECT_EQ(d.info_label()->text(),
              QString("Pinealon 10mg \u00b7 cost ~$9.10/vial (kit \u00f7 10). "
                      "TR60 index \u00d72.5 \u2192 suggested $23/vial (editable)"));
    // The tier is chosen by its name and stored as a number: Primary becomes 1.
    d.tier_picker()->setCurrentText("Primary");
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);

    // Read over a fresh connection, so the test sees what was committed and not what the dialog's
    // own connection has pending.
    const auto row = db.reopen()->query_one("SELECT * FROM product WHERE code = 'P10'");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("name"), QString("Pinealon"));
    EXPECT_DOUBLE_EQ(row->real("strength_mg"), 10.0);
    EXPECT_DOUBLE_EQ(row->real("cost_per_vial"), 9.1);
    EXPECT_DOUBLE_EQ(row->real("price_unit"), 23.0);
    EXPECT_EQ(row->integer("tier"), 1);
    EXPECT_EQ(row->integer("active"), 1);
    // A catalogue product carries its strength in `strength_mg` alone. The value and unit columns
    // stay NULL, and both the editor and the page then read `strength_mg` as milligrams.
    EXPECT_TRUE(row->is_null("strength_value"));
    EXPECT_TRUE(row->is_null("strength_unit"));
    EXPECT_EQ(d.saved_id(), row->integer("id"));
}

TEST_F(ProductsTest, CatalogCostTakesTheUsListWhenThereIsNoChinaOneAndAnnouncesAMissingIndex) {
    {
        // The cost needs only the kit price: $784 ÷ 10 is $78.40. The suggestion also needs the
        // index, so the price stays at 0, which the field displays as "set later".
        AddFromCatalogDialog d(conn);  // no TR60 yet
        pick(d, "2S50");               // US only, 1+ kit $784
        EXPECT_DOUBLE_EQ(d.sell_field()->value(), 0.0);
        EXPECT_EQ(d.sell_field()->text(), QString("\u2014 set later \u2014"));
        EXPECT_EQ(d.info_label()->text(), QString("SS-31 50mg \u00b7 cost ~$78.40/vial (kit \u00f7 10). "
                                                  "Set TR60's cost + price to enable the price index."));
    }
    control_product();
    AddFromCatalogDialog d(conn);
    // $160 ÷ 10 is $16 a vial, times 2.5 is $40.
    pick(d, "DS15");  // China $160
    EXPECT_DOUBLE_EQ(d.sell_field()->value(), 40.0);
    // $78.40 × 2.5 is $196. The $40 is replaced because the dialog had filled it in itself; a
    // typed price is kept, as the next test shows.
    pick(d, "2S50");
    EXPECT_DOUBLE_EQ(d.sell_field()->value(), 196.0);
    EXPECT_TRUE(d.info_label()->text().endsWith("suggested $196/vial (editable)"));
}

TEST_F(ProductsTest, CatalogKeepsAPriceTheOperatorTypedOverASuggestion) {
    control_product();
    AddFromCatalogDialog d(conn);
    pick(d, "DS15");
    d.sell_field()->setValue(55.0);  // typed over the suggestion of $40
    // P10 on its own would suggest $23, so the 55 shows that the typed price held.
    pick(d, "P10");
    EXPECT_DOUBLE_EQ(d.sell_field()->value(), 55.0);
    // Zero counts as no price and not as a typed one, which makes it the way back to automatic
    // suggestions.
    d.sell_field()->setValue(0.0);  // back to "set later": the next pick fills it again
    pick(d, "DS15");
    EXPECT_DOUBLE_EQ(d.sell_field()->value(), 40.0);
}

TEST_F(ProductsTest, CatalogRefusesACodeAlreadyAProductInAnyCase) {
    // Stored in lower case while the catalogue has TR60, so a comparison that minds the case would
    // let the duplicate through.
    product({{"code", "tr60"}, {"name", "Tirzepatide"}, {"active", 1}});
    AddFromCatalogDialog d(conn);
    pick(d, "TR60");
    test::expect_unchanged(db, [&] {
        // Supplies the answer to the refusal, which would otherwise wait for a click. The title
        // and text are checked inside the same scope because `boxes` ends with it.
        test::BoxAnswers boxes({"OK"});
        d.accept();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, QString("Exists"));
        EXPECT_EQ(boxes.seen()[0].text, QString("TR60 is already a product."));
    });
    // The refusal must leave the dialog unaccepted, so the operator can pick another item.
    EXPECT_NE(d.result(), QDialog::Accepted);
}

// ---------------------------------------------------------------- the product editor

TEST_F(ProductsTest, EditorMarginLineSetsEachPriceAgainstTheWorstCaseLandedCost) {
    // The full kit price of 0 counts as not set, so the margin line below lists only Unit and Half
    // until a full price is entered.
    const auto p = product({{"code", "BC10"}, {"name", "BPC 157"}, {"cost_per_vial", 8.0}, {"price_unit", 40.0},
                            {"price_half_kit", 25.0}, {"price_full_kit", 0.0}, {"active", 1}});
    const auto s = supplier("Kestrel Bay", {{"ship_cost", 20.0}});
    // The kit price decides: ($100 + $20) ÷ 10 is $12, plus $2 is $14. The offering's own $10 a
    // vial and the product's stored $8 are both passed over.
    offering(s, p, {{"cost_full_kit", 100.0}, {"kit_size", 10}, {"min_kits", 1}, {"cost_per_vial", 10.0}});
    // One kit of ten vials at $100 plus $20 shipping, and the $2 add-in per vial.
    ASSERT_DOUBLE_EQ(franchisee::landed_cost(conn, *conn.query_one("SELECT * FROM product WHERE id = ?", {p})), 14.0);

    ProductEditDialog d(conn, p);
    EXPECT_EQ(d.windowTitle(), QString("Edit BC10"));
    EXPECT_DOUBLE_EQ(d.landed(), 14.0);
    // Each margin is the price less the landed cost, over the price: (40 − 14) ÷ 40 is 65%, and
    // (25 − 14) ÷ 25 is 44%, just under the 45% at which the warning appears.
    EXPECT_EQ(d.margin_label()->text(),
              QString("landed ~$14.00/vial (worst-case)   Unit $40 \u2192 65%   Half $25 \u2192 44%  \u26a0 under 45%"));
    // (1200 − 14) ÷ 1200 is 98.8%, shown as 99%. Nothing is saved in between, so the line works
    // from the fields and not from the stored row.
    d.full_price_field()->setValue(1200.0);  // recomputed at each change
    EXPECT_TRUE(d.margin_label()->text().endsWith("   Full $1,200 \u2192 99%")) << d.margin_label()->text().toStdString();

    // The three target-margin buttons: 14 ÷ 0.45, 14 ÷ 0.55 and 14 ÷ 0.60 in whole dollars.
    d.unit_target_button()->click();
    d.half_target_button()->click();
    d.full_target_button()->click();
    // Dividing by 0.45, 0.55 and 0.60 aims at margins of 55%, 45% and 40%. The exact results
    // 31.11, 25.45 and 23.33 are rounded to the nearest dollar.
    EXPECT_DOUBLE_EQ(d.unit_price_field()->value(), 31.0);
    EXPECT_DOUBLE_EQ(d.half_price_field()->value(), 25.0);
    EXPECT_DOUBLE_EQ(d.full_price_field()->value(), 23.0);
}

TEST_F(ProductsTest, EditorMarginLineAddsTheBookedCostAndFallsBackToIt) {
    // One received order of one kit of ten vials for $80 with $20 shipping: $10 a vial booked.
    const auto p = product({{"code", "BC10"}, {"name", "BPC 157"}, {"price_unit", 40.0}, {"active", 1}});
    // The order has no supplier: booked cost is found through the product on its line, and
    // shipping comes from the order itself.
    const auto order = test::insert_row(conn, "purchase_order", {{"status", "Received"}, {"ordered_date", "2026-01-02"},
                                                                 {"delivered_date", "2026-01-12"}, {"shipping_cost", 20.0}});
    // One kit of 10 vials is the divisor: ($80 + $20) ÷ 10 gives the booked $10.
    test::insert_row(conn, "order_line", {{"order_id", order}, {"product_id", p}, {"qty_kits", 1.0},
                                          {"vials_per_kit", 10}, {"unit_cost", 80.0}, {"line_total", 80.0}});
    conn.commit();
    {
        const auto s = supplier("Kestrel Bay", {{"ship_cost", 20.0}});
        const auto o = offering(s, p, {{"cost_full_kit", 100.0}, {"kit_size", 10}, {"min_kits", 1}});
        ProductEditDialog d(conn, p);
        // Both costs are shown, but the margin is taken against the higher landed one: (40 − 14) ÷
        // 40 is 65%. Against the booked $10 it would read 75%.
        EXPECT_EQ(d.margin_label()->text(),
                  QString("landed ~$14.00/vial (worst-case) \u00b7 booked $10.00/vial (actual)   Unit $40 \u2192 65%"));
        // Taking the offering away removes the supplier's price, the first of the two sources of a
        // landed cost. The two settings below remove the other, the flat fallback.
        conn.exec("DELETE FROM supplier_product WHERE id = ?", {o});
        conn.commit();
    }
    settings::set_setting(conn, "ship_cost_per_order", 0);
    settings::set_setting(conn, "addin_cost_per_vial", 0);
    ProductEditDialog d(conn, p);  // no landed cost: the booked one is the base
    // The booked $10 now fills the landed place as well, so the line shows it twice and the margin
    // rises to (40 − 10) ÷ 40, or 75%.
    EXPECT_EQ(d.margin_label()->text(),
              QString("landed ~$10.00/vial (worst-case) \u00b7 booked $10.00/vial (actual)   Unit $40 \u2192 75%"));
}

TEST_F(ProductsTest, EditorWithoutAnyLandedCostSaysSoAndTheButtonsExplain) {
    // A flat fallback always has a cost when shipping or add-ins are assumed; with neither
    // there is no landed cost at all.
    settings::set_setting(conn, "ship_cost_per_order", 0);
    settings::set_setting(conn, "addin_cost_per_vial", 0);
    // With no cost, no offering and no TR60 in the database, neither a target price nor an index
    // price can be worked out.
    const auto p = product({{"code", "X1"}, {"name", "Bare"}, {"active", 1}});
    ProductEditDialog d(conn, p);
    EXPECT_EQ(d.margin_label()->text(), QString("No landed cost yet \u2014 add a supplier offering to see margins."));
    // One answer for each button below. The boxes are recorded in the order of the clicks, which
    // the indexes rely on.
    test::BoxAnswers boxes({"OK", "OK"});
    d.unit_target_button()->click();
    d.index_button()->click();
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].title, QString("No landed cost"));
    EXPECT_EQ(boxes.seen()[1].title, QString("No index"));
    EXPECT_EQ(boxes.seen()[1].text, QString("Set TR60's cost and price first to enable the index."));
    // Both buttons must leave the price as it was when they have nothing to calculate from.
    EXPECT_DOUBLE_EQ(d.unit_price_field()->value(), 0.0);
}

TEST_F(ProductsTest, EditorIndexButtonFollowsTheCostFieldAtOnce) {
    control_product();
    const auto p = product({{"code", "P10"}, {"name", "Pinealon"}, {"cost_per_vial", 5.0}, {"active", 1}});
    ProductEditDialog d(conn, p);
    // The stored cost is still $5. Only the unsaved $8.40 gives 8.4 × 2.5 = 21, so the button must
    // read the field.
    d.cost_field()->setValue(8.4);
    d.index_button()->click();
    EXPECT_DOUBLE_EQ(d.unit_price_field()->value(), 21.0);
}

TEST_F(ProductsTest, EditorSavesStrengthUnitsAndAnEmptyShelfLife) {
    struct Case {
        double value;
        const char* unit;
        // `mg` is what `strength_mg` should hold after saving and `stored_value` what
        // `strength_value` should hold; an empty optional stands for NULL.
        std::optional<double> mg, stored_value;
    };
    // Only a strength in mg fills both columns. 75 iu keeps its value but sets `strength_mg` to 0,
    // so the old 10 mg does not linger. A strength of 0 is saved as NULL, while its unit is still
    // kept.
    const Case cases[] = {{75, "iu", 0.0, 75.0}, {0, "ml", 0.0, std::nullopt}, {2.5, "mg", 2.5, 2.5}};
    for (const Case& c : cases) {
        // The unit is part of the code, so the three passes create different products in the same
        // database. Neither `strength_value` nor `strength_unit` is set, which makes the editor
        // fall back to `strength_mg`.
        const auto p = product({{"code", QString("S") + c.unit}, {"name", "Old"}, {"strength_mg", 10.0},
                                {"shelf_life_days", 30.0}, {"active", 1}});
        ProductEditDialog d(conn, p);
        EXPECT_DOUBLE_EQ(d.strength_field()->value(), 10.0);  // strength_mg read as mg
        EXPECT_EQ(d.unit_picker()->currentText(), QString("mg"));
        EXPECT_EQ(d.shelf_life_field()->value(), 30);
        d.name_field()->setText("  New name  ");
        d.strength_field()->setValue(c.value);
        d.unit_picker()->setCurrentText(c.unit);
        // Zero is the field's way of saying that the product has no shelf life of its own. It
        // shows the app default and is saved as NULL, not as 0 days.
        d.shelf_life_field()->setValue(0);
        EXPECT_EQ(d.shelf_life_field()->text(), QString("App Default (60 days)"));
        d.active_box()->setChecked(false);
        d.accept();
        // Looks at the committed row through a new connection, so a save left pending would not
        // pass.
        const auto row = db.reopen()->query_one("SELECT * FROM product WHERE id = ?", {p});
        EXPECT_EQ(row->text("name"), QString("New name")) << c.unit;
        EXPECT_EQ(row->opt_real("strength_mg"), c.mg) << c.unit;
        EXPECT_EQ(row->opt_real("strength_value"), c.stored_value) << c.unit;
        EXPECT_EQ(row->text("strength_unit"), QString(c.unit));
        EXPECT_TRUE(row->is_null("shelf_life_days"));
        EXPECT_EQ(row->integer("active"), 0);
    }
}

TEST_F(ProductsTest, EditorScheduleIsStoredAndDoseFreeModeNeverTouchesIt) {
    // A real schedule is needed, because the picker is expected to show it by name.
    const auto ladder = titration::create_template(conn, "Gentle ramp");
    const auto p = product({{"code", "TR10"}, {"name", "Tirz"}, {"dose_template_id", ladder}, {"active", 1}});
    {
        ProductEditDialog d(conn, p);
        ASSERT_NE(d.schedule_picker(), nullptr);
        EXPECT_EQ(d.schedule_picker()->currentText(), QString("Gentle ramp"));
        d.schedule_picker()->setCurrentText("No schedule (calculator only)");
        d.accept();
        EXPECT_EQ(conn.scalar("SELECT dose_template_id FROM product WHERE id = ?", {p})->as_integer(), 0);
    }
    // The first half cleared the schedule. It is put back so that the second half can tell an
    // untouched column from an emptied one.
    conn.exec("UPDATE product SET dose_template_id = ? WHERE id = ?", {ladder, p});
    conn.commit();
    settings::set_setting(conn, "dosing_safe", 1);
    ProductEditDialog d(conn, p);
    // In this mode the picker does not exist, so code that uses it must check for null first.
    // Saving must then leave the column out, or else the stored schedule would be lost.
    EXPECT_EQ(d.schedule_picker(), nullptr);
    d.accept();
    EXPECT_EQ(conn.scalar("SELECT dose_template_id FROM product WHERE id = ?", {p})->as_integer(), ladder);
}

TEST_F(ProductsTest, EditorSaveIsOneUnitThatLeavesNothingWhenItsSecondWriteFails) {
    const auto p = product({{"code", "BC5"}, {"name", "BPC"}, {"price_unit", 30.0}, {"active", 1}});
    ProductEditDialog d(conn, p);
    d.name_field()->setText("Changed");
    d.unit_price_field()->setValue(99.0);
    test::expect_throws_unchanged<test::InjectedFailure>(db, [&] {
        // The 2 lets the first matching update through and fails the second. By then the name and
        // price have been written inside the unit, so the check proves that they are rolled back.
        test::FailAt fail(conn, "UPDATE product", 2);  // the schedule's update
        d.accept();
    });
    // Inside a caller's unit it joins the caller's work and goes with it.
    test::expect_throws_unchanged<std::runtime_error>(db, [&] {
        // This time the dialog's save succeeds, and the exception then ends `outer` without a
        // commit. If the dialog had committed on its own, the new name would survive and the check
        // would fail.
        db::UnitOfWork outer(conn);
        d.accept();
        throw std::runtime_error("caller fails");
    });
}

TEST_F(ProductsTest, EditorRefusesAnEmptyNameWithASentenceAndStaysOpen) {
    const auto p = product({{"code", "BC5"}, {"name", "BPC"}, {"price_unit", 30.0}, {"active", 1}});
    ProductEditDialog d(conn, p);
    // The dialog has to be on screen first, or the visibility check at the end could not tell an
    // open dialog from one that was never shown.
    d.show();
    // Spaces alone count as empty, because the name is trimmed when it is saved.
    d.name_field()->setText("   ");
    d.unit_price_field()->setValue(99.0);
    // Goes through the real Save button, the operator's route, where the refusal ends up as a
    // message. The changed price must not be written either.
    test::expect_unchanged(db, [&] { d.buttons()->button(QDialogButtonBox::Save)->click(); });
    // The box is looked up after the click has returned, so it does not hold up the caller. It is
    // found by its object name among the dialog's children.
    auto* box = d.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Give the product a name.");
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(ProductsTest, PageWithoutProductsSaysHowToAddTheFirst) {
    ProductsView page(conn);
    page.resize(900, 600);
    // A child widget is visible only if its window is shown, so the page must be on screen for the
    // note's visibility to mean anything.
    page.show();
    test::refresh_and_wait(page);
    auto* note = page.products_table()->findChild<QLabel*>("empty_text");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "No products yet. Add the first one with + Add From Catalog.");
}

// ---------------------------------------------------------------- the page

TEST_F(ProductsTest, PageShowsTheCheapestSupplierWithHowManyOthersCarryIt) {
    const auto p = product({{"code", "BC10"}, {"name", "BPC 157"}, {"strength_mg", 10.0}, {"tier", 1}, {"active", 1}});
    const auto a = supplier("Alder"), b = supplier("Birch"), c = supplier("Cedar");
    // Birch carries the product twice. Its cheaper $6.50 sets both the cost and the channel shown,
    // and the second offering is not counted again among the others.
    offering(b, p, {{"cost_per_vial", 6.5}, {"channel", "US Warehouse"}});
    offering(b, p, {{"cost_per_vial", 7.0}, {"channel", "China Warehouse"}});
    offering(a, p, {{"cost_per_vial", 8.0}});
    offering(c, p, {{"cost_per_vial", 9.0}});
    // None of these count: an inactive offering, one of an inactive supplier, one priced per kit only.
    offering(c, p, {{"cost_per_vial", 1.0}, {"active", 0}});
    // Both this $1 and the inactive one above would win on price if the active flags of the
    // supplier and the offering were not both respected.
    offering(supplier("Dormant", {{"active", 0}}), p, {{"cost_per_vial", 1.0}});
    offering(a, p, {{"cost_per_vial", 0.0}, {"cost_full_kit", 20.0}});

    ProductsView page(conn);
    test::refresh_and_wait(page);
    QTableWidget* t = page.products_table();
    EXPECT_EQ(cell(t, "BC10", ProductsView::BEST_COST), QString("$6.50"));
    // The +2 counts suppliers and not offerings: Alder and Cedar, leaving out Birch itself.
    EXPECT_EQ(cell(t, "BC10", ProductsView::BEST_SUPPLIER), QString("Birch \u00b7 US Warehouse  (+2)"));
    // There are no received orders and no default lead days here, so no speed can be given.
    EXPECT_EQ(cell(t, "BC10", ProductsView::FASTEST), QString("\u2014"));
    EXPECT_EQ(cell(t, "BC10", ProductsView::TIER), QString("Primary"));
    EXPECT_EQ(t->item(row_of(t, "BC10"), ProductsView::TIER)->foreground().color(), QColor(ui::GOOD_INK));
    EXPECT_EQ(page.product_at(row_of(t, "BC10")), p);
}

// A refresh over an unchanged catalogue leaves the table as it stands, the operator's pick
// with it; a changed product is shown at the next one.
TEST_F(ProductsTest, PageKeepsItsTableOverAnUnchangedCatalogueAndShowsAChange) {
    const auto p = product({{"code", "BC10"}, {"name", "BPC 157"}, {"price_unit", 40.0}, {"active", 1}});
    control_product();
    ProductsView page(conn);
    test::refresh_and_wait(page);
    QTableWidget* t = page.products_table();
    t->selectRow(row_of(t, "TR60"));
    // Held for its address only: if the refresh rebuilds the table, the cell is a different item.
    const QTableWidgetItem* shown = t->item(row_of(t, "BC10"), ProductsView::SELL);

    test::refresh_and_wait(page);
    EXPECT_EQ(t->item(row_of(t, "BC10"), ProductsView::SELL), shown);
    // Compared by product id and not by row number, so the check is about which product is picked.
    EXPECT_EQ(page.product_at(t->currentRow()), page.product_at(row_of(t, "TR60")));
    EXPECT_TRUE(t->selectionModel()->isRowSelected(row_of(t, "TR60"), {}));

    // Only the price changes, which shows that the page compares more than the list of products.
    conn.exec("UPDATE product SET price_unit = 45 WHERE id = ?", {p});
    conn.commit();
    test::refresh_and_wait(page);
    EXPECT_EQ(cell(t, "BC10", ProductsView::SELL), QString("$45"));
}

TEST_F(ProductsTest, PageFastestIsTheObservedLeadElseTheSupplierDefaultAsAnEstimate) {
    const auto observed = product({{"code", "A1"}, {"name", "Observed"}, {"active", 1}});
    const auto single = product({{"code", "A2"}, {"name", "Single"}, {"active", 1}});
    const auto estimated = product({{"code", "A3"}, {"name", "Estimated"}, {"active", 1}});
    const auto fast = supplier("Fastline"), solo = supplier("Solo");
    const auto slow = supplier("Slowpoke", {{"default_lead_days", 12}});
    const auto none = supplier("Nolead", {{"default_lead_days", 0}});
    // Two orders on the same channel give the range 8–14 with an average of 11. The 40 days by
    // China Warehouse are kept apart, because the offering below uses the US channel.
    received(fast, "US Warehouse", 8);
    received(fast, "US Warehouse", 14);
    received(fast, "China Warehouse", 40);
    // An order without a channel matches an offering without one. A single order gives a plain
    // "9d" with no range.
    received(solo, "", 9);
    offering(fast, observed, {{"cost_per_vial", 5.0}, {"channel", "US Warehouse"}});
    // The averages decide: 11 observed days beat the 12 assumed ones, even though the slowest
    // observed delivery took 14. At $4 Slowpoke is still the cheapest, so the two columns name
    // different suppliers.
    offering(slow, observed, {{"cost_per_vial", 4.0}});  // ~12d, slower than the average of 11
    offering(solo, single, {{"cost_per_vial", 5.0}});
    offering(slow, estimated, {{"cost_per_vial", 5.0}});
    // Zero default lead days means unknown, not immediate. Otherwise Nolead would be the fastest
    // for A3.
    offering(none, estimated, {{"cost_per_vial", 3.0}});

    ProductsView page(conn);
    test::refresh_and_wait(page);
    QTableWidget* t = page.products_table();
    EXPECT_EQ(cell(t, "A1", ProductsView::FASTEST), QString("Fastline \u00b7 US Warehouse  8\u201314d"));
    EXPECT_EQ(cell(t, "A1", ProductsView::BEST_SUPPLIER), QString("Slowpoke  (+1)"));
    EXPECT_EQ(cell(t, "A2", ProductsView::FASTEST), QString("Solo  9d"));
    EXPECT_EQ(cell(t, "A3", ProductsView::FASTEST), QString("Slowpoke  ~12d est"));

    // The filter finds a supplier only where it is the cheapest or the fastest.
    page.filter_field()->setText("  SLOWPOKE ");
    EXPECT_FALSE(t->isRowHidden(row_of(t, "A1")));
    EXPECT_TRUE(t->isRowHidden(row_of(t, "A2")));
    EXPECT_FALSE(t->isRowHidden(row_of(t, "A3")));
    page.filter_field()->setText("nolead");
    EXPECT_TRUE(t->isRowHidden(row_of(t, "A1")));
    EXPECT_FALSE(t->isRowHidden(row_of(t, "A3")));  // cheapest there
    page.filter_field()->clear();
    // Clearing the filter must bring back the rows it had hidden.
    for (int r = 0; r < t->rowCount(); ++r) EXPECT_FALSE(t->isRowHidden(r));
}

TEST_F(ProductsTest, PageMarginIsRedBelowTheUnitTargetAndComesFromTheFlatFallbackWithoutOfferings) {
    const auto high = product({{"code", "H"}, {"name", "High"}, {"price_unit", 100.0}, {"cost_per_vial", 10.0},
                               {"active", 1}});
    const auto low = product({{"code", "L"}, {"name", "Low"}, {"price_unit", 20.0}, {"cost_per_vial", 10.0},
                              {"active", 1}});
    // Inactive and without a price: the page still lists it, with "No" under active. There is no
    // margin to give, since the price is the divisor.
    product({{"code", "Z"}, {"name", "Unpriced"}, {"price_unit", 0.0}, {"active", 0}});
    ProductsView page(conn);
    test::refresh_and_wait(page);
    QTableWidget* t = page.products_table();
    // Works the margin out again from the landed cost, so the test does not depend on the default
    // shipping and add-in costs. Use it only for products with a price, because it divides by it.
    const auto expected = [&](std::int64_t id) {
        const auto row = conn.query_one("SELECT * FROM product WHERE id = ?", {id});
        const double landed = franchisee::landed_cost(conn, *row);
        const double m = (row->real("price_unit") - landed) / row->real("price_unit");
        return QString::number(std::lround(m * 100)) + "%";
    };
    EXPECT_EQ(cell(t, "H", ProductsView::MARGIN), expected(high));
    EXPECT_EQ(cell(t, "L", ProductsView::MARGIN), expected(low));
    EXPECT_EQ(t->item(row_of(t, "H"), ProductsView::MARGIN)->foreground().color(), QColor(ui::GOOD_INK));
    // At the bare cost of $10 a price of $20 leaves 50%, already short of the 55% that the unit
    // target button aims at.
    EXPECT_EQ(t->item(row_of(t, "L"), ProductsView::MARGIN)->foreground().color(), QColor(ui::BAD_INK));
    EXPECT_EQ(cell(t, "H", ProductsView::SELL), QString("$100"));
    EXPECT_EQ(cell(t, "Z", ProductsView::SELL), QString("\u2014"));
    EXPECT_EQ(cell(t, "Z", ProductsView::MARGIN), QString("\u2014"));
    EXPECT_EQ(cell(t, "Z", ProductsView::ACTIVE), QString("No"));
    EXPECT_EQ(cell(t, "H", ProductsView::ACTIVE), QString("Yes"));
}

TEST_F(ProductsTest, PageSortsNumbersByValueWithMissingValuesAfterEveryNumber) {
    const auto a = product({{"code", "A"}, {"name", "a"}, {"price_unit", 9.0}, {"active", 1}});
    const auto b = product({{"code", "B"}, {"name", "b"}, {"price_unit", 100.0}, {"active", 1}});
    // Has neither a price nor an offering, so both sorted columns are empty for it.
    product({{"code", "C"}, {"name", "c"}, {"active", 1}});
    const auto s = supplier("Only");
    offering(s, a, {{"cost_per_vial", 12.0}});
    offering(s, b, {{"cost_per_vial", 2.5}});
    ProductsView page(conn);
    test::refresh_and_wait(page);
    QTableWidget* t = page.products_table();
    EXPECT_EQ(column(t, ProductsView::CODE), (QStringList{"A", "B", "C"}));  // tier, then code, until a click
    t->sortByColumn(ProductsView::BEST_COST, Qt::AscendingOrder);
    // By value $2.50 comes before $12.00; as text the order would be the other way round.
    EXPECT_EQ(column(t, ProductsView::CODE), (QStringList{"B", "A", "C"}));
    t->sortByColumn(ProductsView::BEST_COST, Qt::DescendingOrder);
    // A missing value ranks as larger than every number, so turning the order round puts C at the
    // top.
    EXPECT_EQ(column(t, ProductsView::CODE), (QStringList{"C", "A", "B"}));
    t->sortByColumn(ProductsView::SELL, Qt::AscendingOrder);  // $9 before $100, not by text
    EXPECT_EQ(column(t, ProductsView::CODE), (QStringList{"A", "B", "C"}));
    test::refresh_and_wait(page);  // the chosen order survives a refresh, and ids follow their rows
    EXPECT_EQ(column(t, ProductsView::CODE), (QStringList{"A", "B", "C"}));
    // Looks up the id by the row on screen, which must still be right after sorting and
    // refreshing.
    EXPECT_EQ(page.product_at(1), b);
}

TEST_F(ProductsTest, PageStrengthReadsTheStoredValueAndUnit) {
    struct Case {
        const char* code;
        std::optional<double> value, mg;
        // An empty optional is stored as NULL, which is how the products without a stored value or
        // unit are made.
        std::optional<QString> unit;
        const char* shown;
    };
    // The stored value and unit win when there is one: S3 shows 75iu although its `strength_mg` is
    // 0. S1 has only `strength_mg` and is shown in mg. With nothing above zero to show, S5 and S6
    // get a dash.
    const Case cases[] = {
        {"S1", std::nullopt, 10.0, std::nullopt, "10mg"}, {"S2", 0.43, 0.43, "mg", "0.43mg"},
        {"S3", 75.0, 0.0, "iu", "75iu"},                  {"S4", 2.5, 0.0, "ml", "2.5ml"},
        {"S5", std::nullopt, 0.0, std::nullopt, "\u2014"}, {"S6", 0.0, 0.0, "mg", "\u2014"},
    };
    for (const Case& c : cases)
        product({{"code", c.code}, {"name", c.code}, {"strength_value", c.value}, {"strength_mg", c.mg},
                 {"strength_unit", c.unit}, {"active", 1}});
    ProductsView page(conn);
    test::refresh_and_wait(page);
    for (const Case& c : cases)
        EXPECT_EQ(cell(page.products_table(), c.code, ProductsView::STRENGTH), QString(c.shown)) << c.code;
}

TEST_F(ProductsTest, PageRowMenuOffersALabelAndTheEditor) {
    product({{"code", "A"}, {"name", "a"}, {"active", 1}});
    ProductsView page(conn);
    test::refresh_and_wait(page);
    // The menu is handed back without being opened, so its entries can be read with no operator.
    auto menu = page.row_menu(0);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Make Label\u2026", "Edit\u2026"}));
    // Row 5 does not exist. The call still returns a menu, only an empty one, so callers need no
    // null check for a click outside the rows.
    EXPECT_TRUE(page.row_menu(5)->actions().isEmpty());
}

}  // namespace products_page_tests
