// The row of stat cards that wraps: as many cards side by side as the widest fits, counted
// again when a figure changes.
#include "app/ui/kit/card_grid.h"
#include "app/ui/kit/widgets.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace card_grid_tests {

using namespace cw;

TEST(CardGridLayout, AFigureThatGrowsCountsTheColumnsAgainSoNoFigureIsCut) {
    ui::CardGrid grid;
    std::vector<ui::StatCard*> cards;
    for (const char* title : {"Cash on hand", "Net flow / mo", "Runway", "Next restock"}) {
        cards.push_back(new ui::StatCard(QString::fromUtf8(title)));
        grid.add(cards.back());
    }
    int widest = 0;
    for (const ui::StatCard* card : cards) widest = std::max(widest, card->minimumSizeHint().width());
    grid.resize(4 * widest + 100, 300);
    grid.show();
    QApplication::processEvents();
    ASSERT_EQ(grid.columns(), 4);

    cards[2]->set(QStringLiteral("$1,234,567,890.00"));
    // The card's new size reaches the grid, whose new rows are then laid out.
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
    EXPECT_LT(grid.columns(), 4);
    for (const ui::StatCard* card : cards) {
        for (const QLabel* label : card->findChildren<QLabel*>()) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
        }
    }
}

}  // namespace card_grid_tests
