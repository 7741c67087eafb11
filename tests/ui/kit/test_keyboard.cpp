// The kit's keyboard rules on real widgets: Tab leaves tables (one with a drawn picker column
// too) and text boxes, an empty date field lets the focus go, and a table's row menu opens
// from the keyboard on the current row.
#include "app/ui/kit/choice_column.h"
#include "app/ui/kit/keyboard.h"
#include "app/ui/kit/widgets.h"
#include "support/qt_print.h"
#include "support/view_warnings.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace keyboard_tests {

using namespace cw;

namespace {

// Counts the key presses of one key that reach `target` (after the widgets inside it passed them on).
class KeysReaching : public QObject {
public:
    // The filter sits on `target` alone, so a press handled by a widget inside it is not counted.
    // A press that widget ignores is passed up by Qt, reaches `target` and counts once.
    KeysReaching(QWidget* target, Qt::Key key) : key_(key) { target->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false lets the event go on to `target`, so counting does not change what the
    // window does with the key.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_) ++count;
        return false;
    }

private:
    Qt::Key key_;
};

// A window of a line before, a control under test and a button after, shown and active.
class KeyboardRulesWindow : public ::testing::Test {
protected:
    void SetUp() override { ui::install_keyboard_rules(*qApp); }

    // The button is made last, so that the focus chain runs before, middle, after.
    void lay_out(QWidget* middle) {
        // `middle` must already be a child of `window` when this runs. A widget first parented by
        // the layout below would join the focus chain after the button.
        after = new QPushButton(QStringLiteral("Convert"), &window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(middle);
        column->addWidget(after);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks need this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The table comes back without a parent, so the caller has to give it one. Cell texts tell
    // their place, such as "r1c2" for row 1, column 2; with `rows` 0 the table has its columns but
    // no cell.
    QTableWidget* filled_table(int rows) {
        QTableWidget* t = ui::table({"Prospect", "Stage", "Flag"});
        t->setRowCount(rows);
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < 3; ++col) t->setItem(r, col, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(col)));
        return t;
    }
    static QWidget* focus() { return QApplication::focusWidget(); }

    // Tab enters `t` from the line before and leaves it for the button after; Shift+Tab (as
    // Backtab or as Tab with Shift) goes back to the line; Escape is not the table's and goes
    // on to the window, where a dialog closes on it.
    void leaves_both_ways(QTableWidget* t) {
        // Each press that is expected to move the focus out is followed by a fresh setFocus(), so
        // one direction's result does not feed the next.
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(focus(), t);
        QTest::keyClick(t, Qt::Key_Tab);
        EXPECT_EQ(focus(), after);
        t->setFocus();
        QTest::keyClick(t, Qt::Key_Backtab);
        EXPECT_EQ(focus(), before);
        t->setFocus();
        QTest::keyClick(t, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), before);
        // Installed this late, the counter sees just the one Escape below. A count of 0 would mean
        // that the table kept the key, and a dialog around it could not close on it.
        const KeysReaching escapes(&window, Qt::Key_Escape);
        t->setFocus();
        QTest::keyClick(t, Qt::Key_Escape);
        EXPECT_EQ(escapes.count, 1);
    }

    // Declared before `before`, whose initializer takes its address. The window owns the widgets
    // laid out in it and deletes them with itself, so the raw pointers here need no delete.
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    QPushButton* after = nullptr;
};

TEST_F(KeyboardRulesWindow, TabAndShiftTabLeaveATableWithRowsAndArrowsMoveBetweenCells) {
    QTableWidget* t = filled_table(3);
    // The parent is set before lay_out makes the button, which puts the table between the line and
    // the button in the focus chain.
    t->setParent(&window);
    lay_out(t);
    leaves_both_ways(t);
    ASSERT_TRUE(t->currentIndex().isValid()) << "the table took a current cell as Tab entered it";
    EXPECT_TRUE(t->selectionModel()->isRowSelected(0, {})) << "and picked its row";
    t->setFocus();
    // Down and then Right end on row 1, column 1 only from row 0, column 0, so the two checks
    // below also show that the table was entered on its first cell.
    QTest::keyClick(t, Qt::Key_Down);
    QTest::keyClick(t, Qt::Key_Right);
    EXPECT_EQ(t->currentRow(), 1);
    EXPECT_EQ(t->currentColumn(), 1);
    EXPECT_EQ(focus(), t);
    QTest::keyClick(t, Qt::Key_Tab);
    EXPECT_EQ(focus(), after);
}

TEST_F(KeyboardRulesWindow, TabShiftTabAndEscapeLeaveATableWithADrawnPickerColumn) {
    QTableWidget* t = filled_table(3);
    t->setParent(&window);
    new ui::ChoiceColumn(t, 1, {"cold", "warm", "hot"}, [](int, const QString&) {});
    lay_out(t);
    // Made after the table is shown, so that it covers the focus moves and the picker's opening
    // and closing below.
    const test::ViewWarnings warnings;
    leaves_both_ways(t);

    // From an open picker, Tab leaves the table too, closing the picker.
    t->setFocus();
    t->setCurrentCell(1, 1);
    QTest::keyClick(t, Qt::Key_F2);
    auto* picker = qobject_cast<QComboBox*>(t->indexWidget(t->model()->index(1, 1)));
    ASSERT_NE(picker, nullptr);
    // F2 may leave the picker's list open, and an open list takes the keys itself. With it hidden
    // the focus is on the picker, where the Tab below has to work.
    picker->hidePopup();
    ASSERT_EQ(focus(), picker);
    QTest::keyClick(picker, Qt::Key_Tab);
    EXPECT_EQ(focus(), after);
    // Lets events queued by the focus change run before the cell is checked for a leftover picker.
    QApplication::processEvents();
    EXPECT_EQ(t->indexWidget(t->model()->index(1, 1)), nullptr);
    EXPECT_EQ(warnings.joined().toStdString(), "");
}

TEST_F(KeyboardRulesWindow, AnEmptyTableWithADrawnPickerColumnLetsTheKeyboardGo) {
    // With no rows there is no cell to make current, so Tab, Backtab and Escape have to pass
    // without one.
    QTableWidget* t = filled_table(0);
    t->setParent(&window);
    new ui::ChoiceColumn(t, 1, {"cold", "warm", "hot"}, [](int, const QString&) {});
    lay_out(t);
    const test::ViewWarnings warnings;
    leaves_both_ways(t);
    EXPECT_EQ(warnings.joined().toStdString(), "");
}

TEST_F(KeyboardRulesWindow, ACellBeingEditedKeepsItsTextWhenTabLeavesTheTable) {
    QTableWidget* t = filled_table(2);
    t->setParent(&window);
    // EditKeyPressed is the trigger that lets F2 open an editor; it is set here so that the test
    // does not depend on the triggers ui::table chose.
    t->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    lay_out(t);
    t->setFocus();
    t->setCurrentCell(0, 2);
    QTest::keyClick(t, Qt::Key_F2);
    QWidget* editor = focus();
    ASSERT_NE(editor, t) << "F2 opens the cell's editor";
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    // The editor opens with "r0c2" in it; selecting that makes the typed text replace it, so the
    // cell ends as exactly "hot lead".
    line->selectAll();
    QTest::keyClicks(line, "hot lead");
    // The key goes to the editor, not the table. Qt's own delegate would answer Tab by saving and
    // opening the next cell's editor; here the text must be saved and the focus must land on the
    // button.
    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_EQ(t->item(0, 2)->text(), "hot lead");
    EXPECT_EQ(focus(), after) << (focus() ? focus()->metaObject()->className() : "none");
    EXPECT_EQ(t->indexWidget(t->model()->index(0, 2)), nullptr) << "the editor is closed";

    t->setFocus();
    // Row 1, column 0 has a cell before it, row 0, column 2, so a Backtab that merely stepped back
    // one cell would fail the check below.
    t->setCurrentCell(1, 0);
    QTest::keyClick(t, Qt::Key_F2);
    ASSERT_NE(qobject_cast<QLineEdit*>(focus()), nullptr);
    QTest::keyClick(focus(), Qt::Key_Backtab);
    EXPECT_EQ(focus(), before);
}

TEST_F(KeyboardRulesWindow, ShiftF10AndTheMenuKeyOpenTheRowMenuOnTheCurrentRow) {
    QTableWidget* t = filled_table(4);
    t->setParent(&window);
    std::vector<int> asked;
    // The callback notes the row it was asked about and returns no menu, so there is no popup for
    // the test to dismiss.
    ui::add_row_menu(t, [&](int row) -> std::unique_ptr<QMenu> {
        asked.push_back(row);
        return nullptr;
    });
    lay_out(t);
    t->setFocus();
    t->setCurrentIndex(t->model()->index(2, 1));
    // Clearing the selection leaves the current index on row 2, so the row found selected
    // afterwards was selected by the key press.
    t->clearSelection();
    QTest::keyClick(t, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(asked, std::vector<int>{2});
    EXPECT_TRUE(t->selectionModel()->isRowSelected(2, {})) << "the row the menu is for is selected";

    t->setCurrentIndex(t->model()->index(3, 0));
    t->clearSelection();
    // What the platform sends for the Menu key: a context menu event asked from the keyboard.
    QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, QPoint(0, 0), t->mapToGlobal(QPoint(0, 0)));
    // sendEvent delivers at once, so `asked` can be read on the next line. The event's position is
    // the table's corner, not row 3, so a 3 in the list has to come from the current row.
    QApplication::sendEvent(t, &menu_key);
    EXPECT_EQ(asked, (std::vector<int>{2, 3}));
    EXPECT_TRUE(t->selectionModel()->isRowSelected(3, {}));
}

TEST_F(KeyboardRulesWindow, TheRowMenuFromTheKeyboardOpensWhereTheCurrentRowIs) {
    QTableWidget* t = filled_table(3);
    t->setParent(&window);
    QPoint opened_at;
    ui::add_row_menu(t, [&](int) {
        auto menu = std::make_unique<QMenu>();
        menu->addAction(QStringLiteral("Edit"));
        // aboutToShow comes before the menu has its final place, so reading the position is queued
        // until the menu is up. Closing it there spares the test an open popup, and with `m` as
        // the context the call is dropped if the menu is deleted first.
        QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(), [&opened_at, m = menu.get()] {
            QMetaObject::invokeMethod(m, [&opened_at, m] {
                opened_at = m->pos();
                m->close();
            }, Qt::QueuedConnection);
        });
        return menu;
    });
    lay_out(t);
    t->setFocus();
    t->setCurrentCell(1, 0);
    QTest::keyClick(t, Qt::Key_F10, Qt::ShiftModifier);
    const QRect row = t->visualRect(t->model()->index(1, 0));
    // visualRect is in the viewport's coordinates; mapping through the table itself would be off
    // by the header's height.
    const QPoint expected = t->viewport()->mapToGlobal(QPoint(row.left(), row.bottom()));
    // The distance is the sum of both offsets, so one pixel across and one down still passes.
    // QRect::bottom() is itself one pixel short of the row's lower edge: top 30 and height 30 give
    // 59.
    EXPECT_LE((opened_at - expected).manhattanLength(), 2);
}

TEST(KeyboardRules, ADialogOpensOnItsFirstFieldPastAHiddenButtonAndAMessageBoxOnItsDefault) {
    // This test does not use the fixture, so it installs the rules itself.
    ui::install_keyboard_rules(*qApp);
    QDialog dialog;
    auto* column = new QVBoxLayout(&dialog);
    // A bar shown only in some states, first in the focus chain.
    auto* hidden = new QPushButton(QStringLiteral("Unlock"), &dialog);
    hidden->hide();
    auto* field = new QLineEdit(&dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    // With Save as the default button, the check below also shows that the first field wins over
    // the default in a plain dialog.
    buttons->button(QDialogButtonBox::Save)->setDefault(true);
    column->addWidget(hidden);
    column->addWidget(field);
    column->addWidget(buttons);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), field);
    dialog.close();

    QMessageBox box(QMessageBox::Question, QStringLiteral("Delete"), QStringLiteral("Delete it?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(QApplication::focusWidget(), box.button(QMessageBox::No));
}

TEST_F(KeyboardRulesWindow, AnEmptyOptionalDateFieldLetsTabMoveOnBothWays) {
    auto* date = new ui::OptionalDateEdit(QStringLiteral("\u2014 none \u2014"), &window);
    lay_out(date);
    date->setFocus();
    // A single press has to leave the field; a stop on a part inside it would fail the next check.
    QTest::keyClick(date, Qt::Key_Tab);
    EXPECT_EQ(focus(), after);
    date->setFocus();
    QTest::keyClick(date, Qt::Key_Backtab);
    EXPECT_EQ(focus(), before);
    EXPECT_EQ(date->iso(), std::nullopt) << "passing through leaves it empty";
}

TEST_F(KeyboardRulesWindow, ATextBoxTakesTabAsAMoveNotACharacter) {
    // lay_out takes one widget, so a holder carries both boxes. They are created inside it before
    // the button, which gives the chain line, plain box, rich box, button.
    auto* holder = new QWidget(&window);
    auto* row = new QHBoxLayout(holder);
    auto* plain = new QPlainTextEdit(holder);
    auto* rich = new QTextEdit(holder);
    row->addWidget(plain);
    row->addWidget(rich);
    lay_out(holder);
    plain->setFocus();
    // Text is typed first so that a Tab taken as a character would show as an extra one at its
    // end.
    QTest::keyClicks(plain, "1 Main St");
    QTest::keyClick(plain, Qt::Key_Tab);
    EXPECT_EQ(focus(), rich);
    EXPECT_EQ(plain->toPlainText(), "1 Main St");
    QTest::keyClick(rich, Qt::Key_Tab);
    EXPECT_EQ(focus(), after);
    EXPECT_EQ(rich->toPlainText(), "");
}

}  // namespace

}  // namespace keyboard_tests
