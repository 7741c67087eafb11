// The fulfilment recipe editor over a real database: what it lists, inline rate edits, adding
// overrides and seeding.
#include "app/clients/fulfillment.h"
#include "app/stock/supplies.h"
#include "app/ui/dialogs/inventory/kit_recipe_dialog.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace kit_recipe_dialog_tests {

using namespace cw;
using test::insert_row;
using Id = std::int64_t;

namespace {

// Drives the recipe editor and checks each change twice over: in its table, and in the
// kit_component rows or the kits that fulfillment computes from them. Scope 0 holds the global
// lines and every later scope one product's overrides; the table shows one scope at a time.
// line_ids() runs parallel to the table rows and is how a test gets from a row to its stored line.
// Columns 1 to 3 are the rates per vial, per order and per dose, and column 4 holds the Remove
// button.
class RecipeTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    Id peptide = 0, bac = 0, pads = 0, mylar = 0;

    void SetUp() override {
        peptide = insert_row(c, "product", {{"code", "BPC"}, {"name", "Bepro"}, {"tier", 1}, {"active", 1}});
        // The seed finds this product by its code BA10; together with the two supplies below it
        // gives the three starter lines.
        bac = insert_row(c, "product", {{"code", "BA10"}, {"name", "Bac water"}, {"tier", 3}, {"active", 1}});
        c.commit();
        pads = supplies::add_supply(c, {.name = "Alcohol pads", .category = "alcohol pads", .qty_on_hand = 100.0});
        mylar = supplies::add_supply(c, {.name = "Mylar bag", .category = "packaging", .qty_on_hand = 10.0});
    }
    // Dereferences the result unchecked, so the id must be that of a stored line.
    db::Row line(Id id) { return *c.query_one("SELECT * FROM kit_component WHERE id = ?", {id}); }
    // Matches the start of the name only, because a line's text may carry a suffix such as "(auto:
    // bac_ratio)". Returns -1 when nothing matches, so callers assert on it before using it as a
    // row.
    static int row_of(const ui::KitRecipeDialog& d, const QString& start) {
        for (int r = 0; r < d.recipe_table()->rowCount(); ++r)
            if (d.recipe_table()->item(r, 0)->text().startsWith(start)) return r;
        return -1;
    }
};

}  // namespace

TEST_F(RecipeTest, SeedingFromAProductScopeShowsTheGlobalStarterLines) {
    ui::KitRecipeDialog d(c);
    EXPECT_EQ(d.windowTitle(), QString("Fulfillment Kit"));
    // The global default plus one entry for each of the two products.
    ASSERT_EQ(d.scope_picker()->count(), 3);
    EXPECT_EQ(d.scope_picker()->itemText(0), QString("Global default (all peptides)"));
    EXPECT_EQ(d.scope_picker()->itemText(1), QString("BPC \u2014 Bepro (override)"));
    d.scope_picker()->setCurrentIndex(1);
    {
        test::BoxAnswers answers({"OK"});
        d.seed();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Seeded"));
        EXPECT_EQ(answers.seen()[0].text,
                  QString("Added 3 starter lines from your existing supplies. Edit the rates to taste."));
    }
    // Starter lines are global, so the dialog leaves the product scope; staying there would show a
    // list without the lines just added.
    EXPECT_EQ(d.scope_picker()->currentIndex(), 0);
    EXPECT_EQ(d.scope(), std::nullopt);
    QTableWidget* t = d.recipe_table();
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(t->item(0, 0)->text(), QString("BA10 \u2014 Bac water  (auto: bac_ratio)"));
    // The per-vial rate of this line is derived, so its cell shows a dash and is locked, while the
    // per-order cell stays open to edits.
    EXPECT_EQ(t->item(0, 1)->text(), QString("\u2014"));
    EXPECT_FALSE(t->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(t->item(0, 2)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(t->item(1, 1)->text(), QString("1"));  // pads: 1 a vial, 1 a shot
    EXPECT_EQ(t->item(1, 3)->text(), QString("1"));
    EXPECT_NE(t->cellWidget(0, 4), nullptr);
    {
        // A second press must refuse: the table stays at 3 lines and does not double to 6.
        test::BoxAnswers answers({"OK"});
        d.seed();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Recipe exists"));
    }
    EXPECT_EQ(t->rowCount(), 3);
}

TEST_F(RecipeTest, SeedingWithNothingToFindSaysWhatToAdd) {
    // The name still says "Bac water", so this also shows that the seed goes by code and not by
    // name.
    c.exec("UPDATE product SET code = 'BAC' WHERE id = ?", {bac});
    // No WHERE clause: both supplies lose name and category alike, leaving nothing for the seed to
    // match on.
    c.exec("UPDATE supply SET name = 'Gloves', category = 'equipment'");
    c.commit();
    ui::KitRecipeDialog d(c);
    test::BoxAnswers answers({"OK"});
    test::expect_unchanged(db, [&] { d.seed(); });
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text, QString("No starter lines could be made \u2014 add a BA10 product or supplies "
                                              "such as syringes, alcohol pads or bags first."));
}

TEST_F(RecipeTest, EditingARateWritesTheRowsThreeRates) {
    // Seeded before the dialog is built, so that its first load already lists the lines.
    fulfillment::seed_default_recipe(c);
    ui::KitRecipeDialog d(c);
    QTableWidget* t = d.recipe_table();
    const int bac_row = row_of(d, "BA10");
    const int pads_row = row_of(d, "Alcohol pads");
    // Fatal, because a -1 would become a huge index once cast for line_ids().
    ASSERT_GE(bac_row, 0);
    ASSERT_GE(pads_row, 0);

    // The bac line keeps its settings-derived rate whatever is edited beside it.
    t->item(bac_row, 2)->setText("2");
    const db::Row b = line(d.line_ids()[static_cast<std::size_t>(bac_row)]);
    EXPECT_DOUBLE_EQ(b.real("per_order"), 2.0);
    // The dash in the locked cell is stored as 0; the "dynamic" key checked next is what keeps the
    // line derived.
    EXPECT_DOUBLE_EQ(b.real("per_vial"), 0.0);
    EXPECT_EQ(b.text("dynamic"), QString("bac_ratio"));

    // Text that is no number is stored as 0 and stays shown.
    t->item(pads_row, 2)->setText("abc");
    const db::Row p = line(d.line_ids()[static_cast<std::size_t>(pads_row)]);
    EXPECT_DOUBLE_EQ(p.real("per_order"), 0.0);
    // Writing the row must carry its other two rates along: only per_order drops to 0, and these
    // keep the seeded 1.
    EXPECT_DOUBLE_EQ(p.real("per_vial"), 1.0);
    EXPECT_DOUBLE_EQ(p.real("per_dose"), 1.0);
    EXPECT_EQ(t->item(pads_row, 2)->text(), QString("abc"));
    t->item(pads_row, 3)->setText("2.5");
    EXPECT_DOUBLE_EQ(line(d.line_ids()[static_cast<std::size_t>(pads_row)]).real("per_dose"), 2.5);
}

TEST_F(RecipeTest, AnOverrideAtZeroRatesRemovesTheItemForItsProductOnly) {
    fulfillment::seed_default_recipe(c);
    ui::KitRecipeDialog d(c);
    d.scope_picker()->setCurrentIndex(1);
    EXPECT_EQ(d.scope(), peptide);
    // Lists the product's own overrides only; the global lines that still apply to it are not
    // repeated here.
    EXPECT_EQ(d.recipe_table()->rowCount(), 0);
    // Kind 0 offers supplies and kind 1, used further down, offers products.
    d.kind_picker()->setCurrentIndex(0);
    d.item_picker()->setCurrentIndex(d.item_picker()->findText("Mylar bag"));
    d.per_order_field()->setValue(0);
    // Adds a line even with all rates at 0, since that stored zero is what cancels the global line
    // for this product.
    d.add_line();
    ASSERT_EQ(d.recipe_table()->rowCount(), 1);
    const db::Row l = line(d.line_ids()[0]);
    EXPECT_EQ(l.integer("for_product_id"), peptide);
    EXPECT_EQ(l.integer("supply_id"), mylar);
    // Would also pass on an empty kit, so the loop for the other product below has to show that
    // the global line still exists.
    for (const auto& k : fulfillment::kit_for_product(c, peptide, 2)) EXPECT_NE(k.name, QString("Mylar bag"));
    bool others_keep_it = false;
    for (const auto& k : fulfillment::kit_for_product(c, bac, 2)) others_keep_it |= k.name == "Mylar bag";
    EXPECT_TRUE(others_keep_it);

    // The product picker follows the kind; the fields go back to 0 after an add.
    d.kind_picker()->setCurrentIndex(1);
    EXPECT_EQ(d.item_picker()->itemText(0), QString("BPC \u2014 Bepro"));
    d.per_vial_field()->setValue(1.5);
    d.add_line();
    // Fields left at 1.5 would slip into the next line added.
    EXPECT_DOUBLE_EQ(d.per_vial_field()->value(), 0.0);
    ASSERT_EQ(d.recipe_table()->rowCount(), 2);
    EXPECT_EQ(d.recipe_table()->item(1, 1)->text(), QString("1.5"));

    // Removal goes by line id and not by row; the first row is the Mylar override, so the 1.5 line
    // remains.
    d.remove_line(d.line_ids()[0]);
    EXPECT_EQ(d.recipe_table()->rowCount(), 1);
    // The row's own button, which the reload replaces once its click is over.
    auto* remove = d.recipe_table()->cellWidget(0, 4)->findChild<QPushButton*>();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QString("Remove"));
    remove->click();
    // Lets the postponed reload run; the row count is only meaningful after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.recipe_table()->rowCount(), 0);
    // Confirms that the lines are gone from the database too, not just from the table.
    EXPECT_TRUE(fulfillment::list_components(c, peptide, false).empty());
}

TEST_F(RecipeTest, AnEmptyScopeSaysWhatWouldBeListedAndHowToAddIt) {
    ui::KitRecipeDialog d(c);
    // A child widget reports itself visible only once its window is shown, so the checks on the
    // note depend on this.
    d.show();
    QCoreApplication::processEvents();
    auto* note = d.recipe_table()->findChild<QLabel*>("empty_text");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QString("What every delivery ships with is listed here; press Seed starter recipe, or "
                                    "choose an item below and press Add."));
    // The same label is reused with new text, so the pointer found above stays good.
    d.scope_picker()->setCurrentIndex(1);
    EXPECT_EQ(note->text(), QString("No overrides: this peptide ships with the global lines; choose an item below and "
                                    "press Add to change one just for it."));
    // The pickers are left as they opened; one line of any kind is enough to hide the note.
    d.add_line();
    EXPECT_FALSE(note->isVisible());
}

}  // namespace kit_recipe_dialog_tests
