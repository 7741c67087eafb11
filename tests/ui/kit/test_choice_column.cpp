/*
 * Drives a table column whose cells open a combo box only on request, and checks which changes
 * count as a pick. A shared fixture fills three rows and stores what the column's callback
 * reports, so each test can compare the reported row and text with what the cell shows. Pickers
 * are opened by direct call, by mouse click and by key press, and picks are then made on the combo
 * box itself.
 */
#include "app/ui/kit/choice_column.h"
#include "app/ui/kit/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace choice_column_tests {

using namespace cw;

namespace {

// The column takes the view in its constructor and its callback writes to the list of picks, so
// both are declared before it. The callback holds this object's address, so a Table must stay
// where it was built.
struct Table {
    QTableWidget* view = ui::table({"Name", "Stage"});
    std::vector<std::pair<int, QString>> picks;
    ui::ChoiceColumn* stages =
        new ui::ChoiceColumn(view, 1, {"cold", "warm", "hot"}, [this](int row, const QString& s) { picks.emplace_back(row, s); });

    Table() {
        view->setRowCount(3);
        const QStringList shown = {"cold", "hot", "gone"};  // the last is no longer a choice
        for (int r = 0; r < 3; ++r) {
            view->setItem(r, 0, new QTableWidgetItem(QStringLiteral("row %1").arg(r)));
            view->setItem(r, 1, new QTableWidgetItem(shown[r]));
        }
        view->resize(400, 200);
        // Showing the sized view gives its cells real rectangles, which the click test needs to
        // find their centres.
        view->show();
    }
    ~Table() { delete view; }
};

}  // namespace

TEST(ChoiceColumn, CellsHoldNoWidgetUntilAPickerIsOpenedAndOnlyARealPickIsReported) {
    Table t;
    for (int r = 0; r < 3; ++r) EXPECT_EQ(t.view->cellWidget(r, 1), nullptr) << r;

    QComboBox* first = t.stages->open_picker(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->currentText(), "cold");
    EXPECT_EQ(first->count(), 3);
    first->setCurrentText("cold");  // what it shows already
    EXPECT_TRUE(t.picks.empty());

    // Opening another closes the first: the view edits one cell at a time.
    QComboBox* second = t.stages->open_picker(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->currentText(), "hot");
    // Pending events run first, so that a picker whose removal was posted rather than immediate is
    // gone before row 0 is checked.
    QApplication::processEvents();
    EXPECT_EQ(t.view->indexWidget(t.view->model()->index(0, 1)), nullptr);

    second->setCurrentText("warm");
    ASSERT_EQ(t.picks.size(), 1u);
    EXPECT_EQ(t.picks[0], std::make_pair(1, QString("warm")));
    EXPECT_EQ(t.view->item(1, 1)->text(), "warm");  // the cell shows the pick until its page redraws

    // A cell showing what is no longer a choice starts with none chosen: any pick is a change.
    QComboBox* third = t.stages->open_picker(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->currentIndex(), -1);
    third->setCurrentText("cold");
    ASSERT_EQ(t.picks.size(), 2u);
    EXPECT_EQ(t.picks[1], std::make_pair(2, QString("cold")));
    // Row 7 lies outside the three rows, and the answer is null rather than a picker.
    EXPECT_EQ(t.stages->open_picker(7), nullptr);
}

TEST(ChoiceColumn, AClickOnACellOpensItsPickerAndOneElsewhereDoesNot) {
    Table t;
    const auto click = [&](int row, int column) {
        // The rectangle is in viewport coordinates, so the click goes to the viewport and not to
        // the table around it.
        const QRect cell = t.view->visualRect(t.view->model()->index(row, column));
        QTest::mouseClick(t.view->viewport(), Qt::LeftButton, {}, cell.center());
    };
    click(0, 0);
    EXPECT_EQ(t.view->indexWidget(t.view->model()->index(0, 1)), nullptr);
    click(2, 1);
    auto* picker = qobject_cast<QComboBox*>(t.view->indexWidget(t.view->model()->index(2, 1)));
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(t.picks.empty());
}

TEST(ChoiceColumn, F2OrAltDownOnACellOfTheColumnOpensItsPickerWithTheListDown) {
    Table t;
    t.view->setFocus();
    t.view->setCurrentIndex(t.view->model()->index(1, 0));
    QTest::keyClick(t.view, Qt::Key_F2);
    EXPECT_EQ(t.view->indexWidget(t.view->model()->index(1, 1)), nullptr) << "another column opens nothing";
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_F2, Qt::NoModifier}, std::pair{Qt::Key_Down, Qt::AltModifier}}) {
        // The picker of the previous pass may hold the focus, so the table takes it back before
        // the next key.
        t.view->setFocus();
        t.view->setCurrentIndex(t.view->model()->index(1, 1));
        QTest::keyClick(t.view, key, modifiers);
        auto* picker = qobject_cast<QComboBox*>(t.view->indexWidget(t.view->model()->index(1, 1)));
        ASSERT_NE(picker, nullptr);
        EXPECT_TRUE(picker->view()->isVisible());
        EXPECT_EQ(picker->currentText(), t.view->item(1, 1)->text()) << "it starts on the cell's choice";
        picker->hidePopup();
        picker->setCurrentIndex(1);  // a pick closes the picker and reports it
    }
    // Two passes leave one pick. With F2 the cell shows "hot", so index 1 is a change to "warm"
    // and is reported; with Alt+Down the cell already shows "warm", so setting index 1 again
    // changes nothing.
    EXPECT_EQ(t.picks, (std::vector<std::pair<int, QString>>{{1, "warm"}}));
}

}  // namespace choice_column_tests
