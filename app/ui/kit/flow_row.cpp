/*
 * Lays items out from left to right and starts a new line when the next one no longer fits.
 * Measuring and placing share one routine, arrange(): heightForWidth() runs it without moving
 * anything and setGeometry() runs it for real, so both break the lines alike. Empty items, such as
 * hidden widgets, take neither room nor gap. Items from first_right_ on end their line at the
 * right edge when nothing in it grows.
 */
#include "app/ui/kit/flow_row.h"

#include <QHBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace cw::ui {

FlowRow::FlowRow(int spacing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowRow::~FlowRow() {
    // The layout owns its items, so they go with it; deleting a widget's item does not delete the
    // widget.
    for (QLayoutItem* item : items_) delete item;
}

void FlowRow::add(QWidget* widget) { addWidget(widget); }

void FlowRow::add_right(QWidget* widget) {
    // Read before addWidget(), which appends through addItem(): at this moment the size is the
    // index the new item will get.
    if (first_right_ == SIZE_MAX) first_right_ = items_.size();
    addWidget(widget);
}

void FlowRow::add_pair(QWidget* caption, QWidget* field, int spacing) {
    auto* pair = new QWidget;
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(caption);
    row->addWidget(field);
    addWidget(pair);
}

void FlowRow::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

int FlowRow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowRow::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowRow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    const auto at = static_cast<std::size_t>(index);
    QLayoutItem* item = items_[at];
    items_.erase(items_.begin() + index);
    // The mark is an index, so it must follow its item when an earlier one leaves: with the mark
    // at 2, taking item 0 makes it 1. Taking the marked item itself leaves the mark on the one
    // after it.
    if (first_right_ != SIZE_MAX && at < first_right_) --first_right_;
    // No right-hand item is left, so the next add_right() has to set the mark afresh.
    if (first_right_ >= items_.size()) first_right_ = SIZE_MAX;
    invalidate();
    return item;
}

Qt::Orientations FlowRow::expandingDirections() const { return Qt::Horizontal; }

bool FlowRow::hasHeightForWidth() const { return true; }

int FlowRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowRow::sizeHint() const {
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (shown++ > 0 ? spacing() : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowRow::minimumSize() const {
    // One widget to a line at the narrowest: the widest widget's own minimum.
    int width = 0;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) width = std::max(width, item->minimumSize().width());
    const QMargins m = contentsMargins();
    // The margins are added to the width because arrange() takes them off again before it breaks
    // the lines.
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

void FlowRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

namespace {

// A widget that grows sideways and may be wider than its hint; a fixed-width line edit may not.
bool grows(const QLayoutItem* item) {
    return (item->expandingDirections() & Qt::Horizontal) && item->maximumSize().width() > item->sizeHint().width();
}

}  // namespace

int FlowRow::arrange(const QRect& rect, bool place) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int gap = spacing();
    // Indices rather than items, because placing compares them with first_right_.
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!items_[i]->isEmpty()) shown.push_back(i);

    int y = area.y();
    std::size_t begin = 0;
    bool first_line = true;
    while (begin < shown.size()) {
        // As many widgets as fit side by side, and always at least one.
        std::size_t end = begin;
        int used = 0, height = 0, growing = 0;
        while (end < shown.size()) {
            const QLayoutItem* item = items_[shown[end]];
            const int width = std::min(item->sizeHint().width(), area.width());
            const int need = used + (end > begin ? gap : 0) + width;
            // With three widgets of 100 and a gap of 10 in an area of 250, the second brings the
            // line to 210 and the third would need 320, so it starts the next line. The first
            // widget of a line skips this test, which keeps the outer loop moving forward.
            if (end > begin && need > area.width()) break;
            used = need;
            height = std::max(height, item->sizeHint().height());
            if (grows(item)) ++growing;
            ++end;
        }
        if (!first_line) y += gap;
        if (place) {
            int spare = std::max(0, area.width() - used);
            int x = area.x();
            for (std::size_t k = begin; k < end; ++k) {
                QLayoutItem* item = items_[shown[k]];
                const QSize hint = item->sizeHint();
                int width = std::max(std::min(hint.width(), area.width()), item->minimumSize().width());
                if (growing > 0 && grows(item)) {
                    // The room is split among the growing widgets still to come, so what one
                    // cannot take passes to the next: with 100 spare and two of them, a first that
                    // can gain only 20 leaves 80 for the second.
                    const int share = std::min(spare / growing--, item->maximumSize().width() - width);
                    width += share;
                    spare -= share;
                } else if (growing == 0 && shown[k] >= first_right_) {
                    // Zeroed after use, so only the first right-hand widget of the line is shifted
                    // and the others follow it at the normal gap.
                    x += spare;  // the rest of the line goes before the right-hand widgets
                    spare = 0;
                }
                // Centred in its line unless the widget was aligned to the line's top or bottom.
                const Qt::Alignment vertical = item->alignment() & Qt::AlignVertical_Mask;
                const int top = vertical & Qt::AlignTop      ? y
                                : vertical & Qt::AlignBottom ? y + height - hint.height()
                                                             : y + (height - hint.height()) / 2;
                item->setGeometry(QRect(x, top, width, hint.height()));
                x += width + gap;
            }
        }
        y += height;
        first_line = false;
        begin = end;
    }
    // Measured from the area's own top, so the result is the same wherever the rectangle lies.
    return y - area.y() + m.top() + m.bottom();
}

}  // namespace cw::ui
