// The Supplies page and the supply editor over a real database.
#include "app/books/finance.h"
#include "app/stock/supplies.h"
#include "app/ui/dialogs/inventory/supply_dialog.h"
#include "app/ui/dialogs/money/txn_dialog.h"
#include "app/ui/pages/inventory/supplies_view.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace supplies_page_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// As the pages read their data when built or refreshed, tests that change supplies behind an open
// page call refresh() before looking again.
class SuppliesTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();

    // Reads the row anew on each call, so the checks after a save see the stored values. The id
    // must exist, because the result is dereferenced unchecked.
    db::Row supply(Id id) { return *supplies::get_supply(c, id); }
    // The first column in the order shown, which lets one comparison check filtering and sorting
    // together.
    static QStringList names(const ui::SuppliesView& page) {
        QStringList out;
        for (int r = 0; r < page.supplies_table()->rowCount(); ++r) out << page.supplies_table()->item(r, 0)->text();
        return out;
    }
};

// Looks for the exact text, ellipsis included, and returns null when there is none; the menu keeps
// ownership of the action.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Answers the next units box with `units`.
void answer_units(int units) {
    // Must be called before the code that opens the box. That box blocks its caller in an event
    // loop of its own, and the timer fires inside that loop. `units` is captured by value because
    // this function has returned by then.
    QTimer::singleShot(0, [units] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* ask = qobject_cast<QInputDialog*>(w); ask && ask->isVisible()) {
                ask->setIntValue(units);
                ask->accept();
                return;
            }
    });
}

}  // namespace

TEST_F(SuppliesTest, TheCounterCountsEveryLowSupplyWhateverTheFilters) {
    // Low because 2 is below the reorder level of 5. Bags has no level and cannot be low, and
    // Retired would be low with 0 of 5 but is inactive, so the counter comes to 2.
    supplies::add_supply(c, {.name = "Insulin Syringes", .category = "syringes", .qty_on_hand = 2.0, .reorder_at = 5.0});
    supplies::add_supply(c, {.name = "Pads", .category = "alcohol pads", .reorder_at = 10.0});  // empty count: low
    supplies::add_supply(c, {.name = "Bags", .category = "packaging", .last_price = 1234.5, .qty_on_hand = 2.5});
    const Id retired = supplies::add_supply(c, {.name = "Retired", .qty_on_hand = 0.0, .reorder_at = 5.0});
    supplies::set_active(c, retired, false);

    ui::SuppliesView page(c);
    EXPECT_EQ(page.low_counter()->text(), QString("\u26a0 2 to reorder"));
    // Sorted by category before name: alcohol pads, packaging, syringes. By name alone Bags would
    // come first.
    EXPECT_EQ(names(page), (QStringList{"Pads", "Bags", "Insulin Syringes"}));
    QTableWidget* t = page.supplies_table();
    EXPECT_EQ(t->item(0, 5)->text(), QString("\u2014"));  // an empty count
    EXPECT_EQ(t->item(1, 5)->text(), QString("2.5"));
    EXPECT_EQ(t->item(1, 6)->text(), QString("\u2014"));
    EXPECT_EQ(t->item(1, 7)->text(), QString("$1,234.50"));
    EXPECT_EQ(t->item(0, 7)->text(), QString("\u2014"));
    // The red text marks a low supply; Bags in the next row must not have it.
    EXPECT_EQ(t->item(0, 0)->foreground().color(), QColor("#b91c1c"));
    EXPECT_NE(t->item(1, 0)->foreground().color(), QColor("#b91c1c"));

    // Capitals do not matter to the search. The counter checked below stays at 2 although only one
    // row is left, because it ignores the filters.
    page.search_field()->setText("SYR");
    EXPECT_EQ(names(page), QStringList{"Insulin Syringes"});
    EXPECT_EQ(page.low_counter()->text(), QString("\u26a0 2 to reorder"));
    page.search_field()->clear();
    page.low_only_box()->setChecked(true);
    EXPECT_EQ(names(page), (QStringList{"Pads", "Insulin Syringes"}));
}

TEST_F(SuppliesTest, ACategoryThatNoLongerExistsFallsBackToAll) {
    const Id bags = supplies::add_supply(c, {.name = "Bags", .category = "packaging"});
    supplies::add_supply(c, {.name = "Pads", .category = "alcohol pads"});
    ui::SuppliesView page(c);
    QStringList filter;
    for (int i = 0; i < page.category_filter()->count(); ++i) filter << page.category_filter()->itemText(i);
    EXPECT_EQ(filter, (QStringList{"All", "alcohol pads", "packaging"}));
    // Bags is the only supply in this category, so moving it elsewhere makes the chosen filter
    // entry vanish.
    page.category_filter()->setCurrentText("packaging");
    EXPECT_EQ(names(page), QStringList{"Bags"});
    supplies::update_supply(c, bags, {{"category", "shipping/postage"}});
    page.refresh();
    // Staying on the vanished category would leave an empty list; falling back to All brings both
    // supplies back.
    EXPECT_EQ(page.category_filter()->currentText(), QString("All"));
    EXPECT_EQ(names(page).size(), 2);
}

TEST_F(SuppliesTest, ARestockAddsTheUnitsAndTheWholeExpenseIsTheLastPrice) {
    const Id s = supplies::add_supply(c, {.name = "Syringes", .last_price = 12.0, .qty_on_hand = 2.0});
    ui::SuppliesView page(c);
    // The expense the transaction dialog books, then the units.
    finance::insert_txn(c, {.txn_date = "2026-03-01", .kind = "expense", .amount_usd = 45.0,
                            .notes = "Restock: Syringes"});
    // Set up before the call below, which waits for the units box. The count becomes 2 + 3 = 5,
    // while the last price becomes the full 45 and not 45 / 3 = 15 per unit.
    answer_units(3);
    page.receive_restock(s, 45.0);
    EXPECT_DOUBLE_EQ(supply(s).real("qty_on_hand"), 5.0);
    EXPECT_DOUBLE_EQ(supply(s).real("last_price"), 45.0);
    EXPECT_EQ(page.supplies_table()->item(0, 5)->text(), QString("5"));
    EXPECT_TRUE(supply(s).is_null("reorder_at"));
}

TEST_F(SuppliesTest, ARestockStartsWithAnExpenseAndACancelledOneChangesNothing) {
    const Id s = supplies::add_supply(c, {.name = "Syringes", .category = "syringes", .last_price = 12.0,
                                          .qty_on_hand = 2.0});
    ui::SuppliesView page(c);
    // These start empty, so the comparisons at the end fail if the dialog never appears.
    std::optional<QString> kind, category, notes;
    std::optional<double> amount;
    // Capturing by reference works because log_restock() does not return until the dialog is
    // closed, so the locals are still there when the timer fires. Rejecting the dialog is what
    // lets the call come back.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ui::TxnDialog*>(w); d && d->isVisible()) {
                kind = d->kind();
                category = d->category();
                amount = d->amount();
                notes = d->notes();
                d->reject();
            }
    });
    test::expect_unchanged(db, [&] { page.log_restock(s); });
    EXPECT_EQ(kind, QString("expense"));
    EXPECT_EQ(category, QString("syringes"));
    // The last price paid is offered as the amount of the new expense.
    EXPECT_EQ(amount, 12.0);
    EXPECT_EQ(notes, QString("Restock: Syringes"));
}

TEST_F(SuppliesTest, TheRowMenuOffersWhatTheSupplyHas) {
    // An ASIN alone gives no link when the source is another shop, so reordering is off while
    // copying the code still works. The second supply names Amazon as its source and gets the link
    // from its ASIN.
    supplies::add_supply(c, {.name = "A plain one", .source = "Costco", .asin = "B0CODE"});
    supplies::add_supply(c, {.name = "B on Amazon", .source = "Amazon Business", .asin = "B0AMZN"});
    supplies::add_supply(c, {.name = "C linked", .url = "javascript:alert(1)"});
    ui::SuppliesView page(c);
    // The menu is held in a variable because the actions looked up in it are deleted together with
    // it.
    auto plain = page.row_menu(0);
    EXPECT_FALSE(action(plain.get(), "Reorder (open link)\u2026")->isEnabled());
    EXPECT_TRUE(action(plain.get(), "Copy ASIN")->isEnabled());
    EXPECT_NE(action(plain.get(), "Log restock expense\u2026"), nullptr);
    EXPECT_NE(action(plain.get(), "Edit\u2026"), nullptr);
    auto amazon = page.row_menu(1);
    EXPECT_TRUE(action(amazon.get(), "Reorder (open link)\u2026")->isEnabled());
    auto linked = page.row_menu(2);
    EXPECT_FALSE(action(linked.get(), "Copy ASIN")->isEnabled());
    // A stored link of another scheme is refused, never handed to the system.
    test::BoxAnswers answers({"OK"});
    // A disabled action ignores trigger(), so the box seen afterwards also shows that a stored
    // link enables the entry, even if opening it is then refused.
    action(linked.get(), "Reorder (open link)\u2026")->trigger();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, QString("Reorder link"));
}

TEST_F(SuppliesTest, TheEditorStoresZeroPriceAndReorderAsEmptyAndKeepsAnUntouchedCount) {
    const Id s = supplies::add_supply(c, {.name = "Pads", .category = "alcohol pads", .last_price = 8.0,
                                          .qty_on_hand = 2.5, .reorder_at = 10.0});
    {
        ui::SupplyDialog d(c, nullptr, s);
        EXPECT_EQ(d.windowTitle(), QString("Edit supply"));
        EXPECT_EQ(d.on_hand_field()->text(), QString("2"));  // shown whole (2.5 to even)
        d.price_field()->setValue(0);
        d.reorder_field()->setValue(0);
        EXPECT_EQ(d.reorder_field()->text(), QString("\u2014 off \u2014"));
        // The field shows 2 for a stored 2.5. Saving what is shown would lose half a unit, so the
        // count is written only when the field was changed.
        d.accept();
        EXPECT_EQ(d.saved_id(), s);
    }
    EXPECT_TRUE(supply(s).is_null("last_price"));
    EXPECT_TRUE(supply(s).is_null("reorder_at"));
    EXPECT_DOUBLE_EQ(supply(s).real("qty_on_hand"), 2.5);
    // 2.5 was low against a level of 10; with the level switched off there is nothing to fall
    // below.
    EXPECT_FALSE(supplies::is_low(supply(s)));
    {
        ui::SupplyDialog d(c, nullptr, s);
        // This time the field is changed, so the new count does replace the 2.5.
        d.on_hand_field()->setValue(7);
        d.accept();
    }
    EXPECT_DOUBLE_EQ(supply(s).real("qty_on_hand"), 7.0);
}

TEST_F(SuppliesTest, ANewSupplyIsPrefilledAndNeedsAName) {
    // Longer than a name may be: of the 150 characters the dialog keeps the first 120.
    const QString note = QString(150, QChar('n'));
    ui::SupplyDialog d(c, nullptr, std::nullopt, note, QString("packaging"), 19.5);
    EXPECT_EQ(d.windowTitle(), QString("Add supply"));
    EXPECT_EQ(d.name_field()->text(), QString(120, QChar('n')));
    EXPECT_EQ(d.category_field()->currentText(), QString("packaging"));
    EXPECT_DOUBLE_EQ(d.price_field()->value(), 19.5);
    // A supply that does not exist yet has no purchases, so the history part is not built and its
    // header is null.
    EXPECT_EQ(d.history_header(), nullptr);
    d.name_field()->setText("   ");
    {
        test::BoxAnswers answers({"OK"});
        test::expect_unchanged(db, [&] { d.accept(); });
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Name"));
        EXPECT_EQ(answers.seen()[0].text, QString("Give the supply a name."));
    }
    // The same dialog is used again after the refusal, which must leave it open to correction.
    // Outer spaces are removed from both fields.
    d.name_field()->setText("  Mylar bags ");
    d.asin_field()->setText(" B0X ");
    d.accept();
    ASSERT_TRUE(d.saved_id());
    const db::Row r = supply(*d.saved_id());
    EXPECT_EQ(r.text("name"), QString("Mylar bags"));
    EXPECT_EQ(r.text("asin"), QString("B0X"));
    // An untouched count is saved as a real 0, while an untouched reorder level is saved as NULL,
    // meaning off.
    EXPECT_DOUBLE_EQ(r.real("qty_on_hand"), 0.0);
    EXPECT_TRUE(r.is_null("reorder_at"));
}

TEST_F(SuppliesTest, TheEditorShowsThePurchaseHistoryFromTheBooks) {
    const Id s = supplies::add_supply(c, {.name = "Pads"});
    for (auto [day, amount] : {std::pair{"2026-01-02", 1000.0}, std::pair{"2026-02-03", 234.5}}) {
        const Id t = finance::insert_txn(c, {.txn_date = day, .kind = "expense", .amount_usd = amount});
        // The link is what ties an expense to the supply. The header adds up the linked amounts:
        // 1000 + 234.50 = $1,234.50.
        finance::link_txn_supply(c, t, s);
    }
    ui::SupplyDialog d(c, nullptr, s);
    ASSERT_NE(d.history_header(), nullptr);
    EXPECT_EQ(d.history_header()->text(), QString("Purchase history \u2014 2 buy(s), $1,234.50 total"));
    ASSERT_EQ(d.history_table()->rowCount(), 2);
    // The newest purchase comes first, although it was entered last.
    EXPECT_EQ(d.history_table()->item(0, 0)->text(), QString("2026-02-03"));
    EXPECT_EQ(d.history_table()->item(0, 1)->text(), QString("$234.50"));
    EXPECT_EQ(d.history_table()->item(0, 2)->text(), QString("\u2014"));
}

TEST_F(SuppliesTest, AnEmptyListSaysWhatBelongsThereOrThatTheFiltersHideIt) {
    ui::SuppliesView page(c);
    page.resize(900, 600);
    page.show();
    QApplication::processEvents();
    auto* note = page.supplies_table()->findChild<QLabel*>("empty_text");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QString("Your consumables (syringes, bac water, pads, packaging) are listed here; press "
                                    "Add Supply to add the first one."));

    // 50 on hand against a level of 10 is not low, so the low-only filter hides the one supply
    // there is, and the hint must blame the filters instead of asking for a first supply.
    supplies::add_supply(c, {.name = "Pads", .qty_on_hand = 50.0, .reorder_at = 10.0});
    page.refresh();
    EXPECT_FALSE(note->isVisible());
    page.low_only_box()->setChecked(true);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QString("No supply matches the search, category or low-stock filter."));
    // The low-only filter is switched off before the search is typed, so the hint now has to come
    // from the search alone.
    page.low_only_box()->setChecked(false);
    page.search_field()->setText("syringe");
    EXPECT_EQ(note->text(), QString("No supply matches the search, category or low-stock filter."));
}

}  // namespace supplies_page_tests
