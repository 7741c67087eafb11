/*
 * Lays cards out in a grid whose column count follows its width. A resize, or a layout request
 * from a card while the grid is visible, counts the columns anew, and the cards are placed again
 * only when that count changes. The widest card's minimum sets the room reckoned for each column.
 */
#include "app/ui/kit/card_grid.h"

#include "app/ui/kit/widgets.h"

#include <QEvent>
#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace cw::ui {

namespace {

constexpr int SPACING = 8;

}  // namespace

CardGrid::CardGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(SPACING);
}

void CardGrid::add(StatCard* card) {
    card->setParent(this);
    card->installEventFilter(this);
    cards_.push_back(card);
    arrange(static_cast<int>(cards_.size()));
}

int CardGrid::columns_for(int width) const {
    int widest = 0;
    for (const StatCard* card : cards_) widest = std::max(widest, card->minimumSizeHint().width());
    if (widest <= 0) return std::max<int>(1, static_cast<int>(cards_.size()));
    // A gap is added to both sides because n cards need only n - 1 gaps: at width 500 with a
    // widest card of 150, 508 / 158 gives 3 columns (466 wide), while four would need 624.
    const int fit = (width + SPACING) / (widest + SPACING);
    return std::clamp(fit, 1, std::max<int>(1, static_cast<int>(cards_.size())));
}

void CardGrid::arrange(int columns) {
    if (columns == columns_) return;
    columns_ = columns;
    for (StatCard* card : cards_) grid_->removeWidget(card);
    // QGridLayout keeps its column count when cards leave, so old stretches are zeroed; otherwise
    // emptied columns would still take width.
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < cards_.size(); ++i)
        grid_->addWidget(cards_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
    updateGeometry();
}

QSize CardGrid::minimumSizeHint() const {
    int widest = 0;
    for (const StatCard* card : cards_) widest = std::max(widest, card->minimumSizeHint().width());
    return {widest, grid_->minimumSize().height()};
}

void CardGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(columns_for(event->size().width()));
}

bool CardGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && isVisible()) arrange(columns_for(width()));
    return QWidget::eventFilter(watched, event);
}

}  // namespace cw::ui
