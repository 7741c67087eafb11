// The kit's form rules: the wheel over a field without focus scrolls the form, an empty table
// says so, a row's right-click menu belongs to the row under the pointer, and the product
// pickers list what the one read returns.
#include "app/stock/product_records.h"
#include "app/ui/kit/wheel_guard.h"
#include "app/ui/kit/widgets.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace form_helpers_tests {

using namespace cw;

namespace {

// Sends one wheel event to the middle of the widget. A positive count turns the wheel towards the
// user: 1 step gives an angle of -120, which is one notch down, so a scroll bar's value rises and
// a spin box's falls.
void wheel_over(QWidget* w, int steps) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Delivery is synchronous and passes through the application's event filters, so the event can
    // live on the stack and its effect can be checked on the next line.
    QApplication::sendEvent(w, &event);
}

}  // namespace

// The guard is installed before the fields exist, and each field starts where a notch down would
// show: 90 is inside 0 to 1000, and the combo box is on the first of three entries, so an
// unguarded notch could move it to the second.
TEST(UiWheelGuard, AFieldWithoutFocusScrollsTheFormAndOneWithFocusChanges) {
    ui::install_wheel_guard(*qApp);
    QScrollArea area;
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* amount = new QDoubleSpinBox;
    amount->setRange(0, 1000);
    amount->setValue(90);
    auto* day = new QDateEdit(QDate(2026, 5, 1));
    auto* choice = new QComboBox;
    choice->addItems({"a", "b", "c"});
    auto* other = new QDoubleSpinBox;
    for (QWidget* w : {static_cast<QWidget*>(amount), static_cast<QWidget*>(day), static_cast<QWidget*>(choice), static_cast<QWidget*>(other)}) {
        column->addWidget(w);
        // Four gaps of 600 make the form far taller than the 300 high area, which leaves the
        // scroll bar room to move.
        column->addSpacing(600);
    }
    area.setWidget(form);
    area.resize(300, 300);
    area.show();
    QApplication::processEvents();
    // Qt gives spin boxes and combo boxes a policy that lets the wheel itself bring focus; strong
    // focus leaves only Tab and click, so scrolling past a field can't make it the focused one.
    for (QWidget* w : {static_cast<QWidget*>(amount), static_cast<QWidget*>(day), static_cast<QWidget*>(choice)})
        EXPECT_EQ(w->focusPolicy(), Qt::StrongFocus) << w->metaObject()->className();

    // Focus is parked on a fourth field, so none of the three under test has it. The scroll
    // position is read only after that, so a shift caused by focusing isn't taken for the wheel's
    // work.
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 1000));
    const int top = area.verticalScrollBar()->value();
    wheel_over(amount, 1);
    wheel_over(day, 1);
    wheel_over(choice, 1);
    EXPECT_EQ(amount->value(), 90);
    EXPECT_EQ(day->date(), QDate(2026, 5, 1));
    EXPECT_EQ(choice->currentIndex(), 0);
    EXPECT_GT(area.verticalScrollBar()->value(), top) << "the wheel scrolls the form instead";

    amount->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return amount->hasFocus(); }, 1000));
    wheel_over(amount, 1);
    EXPECT_NE(amount->value(), 90);
}

TEST(UiWidgets, EmptyTableSaysWhatWouldBeListedUntilARowArrives) {
    QTableWidget* table = ui::table({"Name", "Qty"});
    ui::set_empty_text(table, "No supplies yet. Add one with Add Supply.");
    table->resize(400, 200);
    table->show();
    QApplication::processEvents();
    auto* note = table->findChild<QLabel*>("empty_text");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "No supplies yet. Add one with Add Supply.");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->textFormat(), Qt::PlainText);

    // No events are processed between the row change and the check, so the note has to follow the
    // row count at once.
    table->setRowCount(1);
    EXPECT_FALSE(note->isVisible());
    table->setRowCount(0);
    EXPECT_TRUE(note->isVisible());

    // A second call must reuse the same label: one label is found, and the pointer taken earlier
    // shows the new text.
    ui::set_empty_text(table, "Nothing here.");
    EXPECT_EQ(table->findChildren<QLabel*>("empty_text").size(), 1);
    EXPECT_EQ(note->text(), "Nothing here.");
    delete table;
}

TEST(UiWidgets, RowMenuOpensForTheRowUnderThePointerOnly) {
    QTableWidget* table = ui::table({"Name"});
    table->setRowCount(3);
    for (int r = 0; r < 3; ++r) table->setItem(r, 0, new QTableWidgetItem(QString("row %1").arg(r)));
    table->resize(300, 300);
    table->show();
    QApplication::processEvents();
    std::vector<int> asked;
    ui::add_row_menu(table, [&](int row) {
        asked.push_back(row);
        auto menu = std::make_unique<QMenu>();
        menu->addAction("Edit");
        // The zero timer closes the menu as soon as an event loop runs, so a menu that waits for
        // the user can't hang the test. With the menu as its context, the timer is dropped if the
        // menu is destroyed first.
        QTimer::singleShot(0, menu.get(), &QMenu::close);
        return menu;
    });
    const QPoint on_second = table->visualItemRect(table->item(1, 0)).center();
    // Emitting the signal directly stands in for a right-click; the position is in viewport
    // coordinates, as the item's rectangle is.
    emit table->customContextMenuRequested(on_second);
    EXPECT_EQ(asked, std::vector<int>{1});
    EXPECT_EQ(table->currentRow(), 1);
    // Three rows don't fill the 300 high table, so a point 2 pixels above the viewport's bottom
    // edge has no row under it.
    emit table->customContextMenuRequested(QPoint(5, table->viewport()->height() - 2));
    EXPECT_EQ(asked, std::vector<int>{1}) << "nothing opens below the last row";
    delete table;
}

TEST(ProductRecords, PickersListActiveProductsInEitherOrderAndFindAnyById) {
    test::TempDb t;
    db::Connection& c = t.conn();
    EXPECT_FALSE(products::has_active_product(c));
    // Rows are numbered from 1 in the order inserted, so MMM is 3 and BBB is 4, which the lookups
    // below rely on. MMM is the inactive one.
    c.exec("INSERT INTO product(code, name, tier, active) VALUES('ZED', 'Alpha', 1, 1), ('ABC', 'Zeta', 2, 1), "
           "('MMM', 'Mid', 1, 0), ('BBB', 'Beta', 1, 1)");
    c.commit();
    auto codes = [](const std::vector<products::ProductChoice>& list) {
        QStringList out;
        for (const auto& p : list) out << p.code;
        return out;
    };
    // The default order agrees with tier first and code second: BBB and ZED in tier 1, then ABC in
    // tier 2. By name it is Alpha, Beta, Zeta, which puts ZED first.
    EXPECT_EQ(codes(products::active_products(c)), QStringList({"BBB", "ZED", "ABC"}));
    EXPECT_EQ(codes(products::active_products(c, products::ProductOrder::ByName)), QStringList({"ZED", "BBB", "ABC"}));
    EXPECT_TRUE(products::has_active_product(c));
    // Lookup by id ignores the active flag, so a record that refers to a retired product can still
    // show its name; an unknown id gives an empty result.
    const auto inactive = products::product_choice(c, 3);
    ASSERT_TRUE(inactive);
    EXPECT_EQ(inactive->name, "Mid");
    EXPECT_FALSE(products::product_choice(c, 99));

    QComboBox picker;
    ui::add_products(&picker, products::active_products(c));
    ASSERT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.itemText(0), QString::fromUtf8("BBB — Beta"));
    // Each entry carries the product's id as its default data and the code under a role of its
    // own, so neither has to be parsed out of the label.
    EXPECT_EQ(picker.itemData(0).toLongLong(), 4);
    EXPECT_EQ(picker.itemData(0, ui::PRODUCT_CODE_ROLE).toString(), "BBB");
}

}  // namespace form_helpers_tests
