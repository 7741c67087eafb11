#include "app/ui/shell/sidebar.h"

#include "app/ui/kit/theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShowEvent>

#include <vector>

namespace cw::ui {

namespace {

constexpr int KEY_ROLE = Qt::UserRole;

}  // namespace

Sidebar::Sidebar(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setIndentation(12);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(SIDEBAR_STYLE);
}

QTreeWidgetItem* Sidebar::add_heading(const QString& group) {
    auto* heading = new QTreeWidgetItem(this, {group.toUpper()});
    heading->setFlags(Qt::ItemIsEnabled);
    QFont font = this->font();
    font.setBold(true);
    font.setPointSize(10);
    heading->setFont(0, font);
    heading->setForeground(0, sidebar_heading_colour());
    heading->setExpanded(true);
    return heading;
}

QTreeWidgetItem* Sidebar::add_entry(QTreeWidgetItem* heading, const QString& key) {
    auto* entry = new QTreeWidgetItem(heading, {key});
    entry->setData(0, KEY_ROLE, key);
    return entry;
}

void Sidebar::show_from_top(QTreeWidgetItem* item) {
    scrollToTop();
    // Before it is shown the sidebar has no height of its own yet: bringing the item into a
    // view a few rows tall would scroll past the headings above it for good.
    pending_ = isVisible() || !item ? QPersistentModelIndex() : QPersistentModelIndex(indexFromItem(item));
    if (!item || pending_.isValid()) return;
    scrollToItem(item);
    // Per-pixel scrolling can stop a pixel short of an item's bottom edge.
    const int overflow = visualItemRect(item).bottom() - viewport()->rect().bottom();
    if (overflow > 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + overflow);
}

QString Sidebar::key_of(const QTreeWidgetItem* item) { return item ? item->data(0, KEY_ROLE).toString() : QString(); }

bool Sidebar::is_entry(const QModelIndex& index) const {
    return index.isValid() && (index.flags() & Qt::ItemIsSelectable);
}

QModelIndex Sidebar::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex target = QTreeWidget::moveCursor(action, modifiers);
    if (is_entry(target) || !target.isValid()) return target.isValid() ? target : currentIndex();
    // The move landed on a heading: take the nearest entry beyond it in the direction of
    // travel, else the nearest on the other side (Up from the first entry stays there).
    std::vector<QTreeWidgetItem*> rows;
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem* heading = topLevelItem(g);
        rows.push_back(heading);
        for (int i = 0; i < heading->childCount(); ++i) rows.push_back(heading->child(i));
    }
    const QTreeWidgetItem* landed = itemFromIndex(target);
    std::size_t at = 0;
    while (at < rows.size() && rows[at] != landed) ++at;
    auto entry_at = [&](std::size_t i) { return is_entry(indexFromItem(rows[i])); };
    auto find_up = [&]() -> QTreeWidgetItem* {
        for (std::size_t i = at; i-- > 0;)
            if (entry_at(i)) return rows[i];
        return nullptr;
    };
    auto find_down = [&]() -> QTreeWidgetItem* {
        for (std::size_t i = at + 1; i < rows.size(); ++i)
            if (entry_at(i)) return rows[i];
        return nullptr;
    };
    const bool upward = action == MoveUp || action == MovePrevious || action == MovePageUp || action == MoveHome ||
                        action == MoveLeft;
    QTreeWidgetItem* found = upward ? find_up() : find_down();
    if (!found) found = upward ? find_down() : find_up();
    return found ? indexFromItem(found) : currentIndex();
}

QItemSelectionModel::SelectionFlags Sidebar::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // The keyboard only moves the cursor; Enter opens (keyPressEvent).
    if (searching_ || (event && event->type() == QEvent::KeyPress)) return QItemSelectionModel::NoUpdate;
    if (!is_entry(index)) return QItemSelectionModel::NoUpdate;
    return QTreeWidget::selectionCommand(index, event);
}

void Sidebar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (is_entry(currentIndex()))
            selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    default:
        QTreeWidget::keyPressEvent(event);
    }
}

bool Sidebar::swallowed_on_heading(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || is_entry(index)) return false;
    event->accept();
    return true;
}

// A heading keeps both the cursor and the selection where they were.
void Sidebar::mousePressEvent(QMouseEvent* event) {
    if (!swallowed_on_heading(event)) QTreeWidget::mousePressEvent(event);
}

void Sidebar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!swallowed_on_heading(event)) QTreeWidget::mouseDoubleClickEvent(event);
}

void Sidebar::keyboardSearch(const QString& search) {
    searching_ = true;
    QTreeWidget::keyboardSearch(search);
    searching_ = false;
    // A heading's text matched: its first entry stands for it.
    QTreeWidgetItem* item = currentItem();
    if (item && !is_entry(currentIndex()) && item->childCount() > 0)
        selectionModel()->setCurrentIndex(indexFromItem(item->child(0)), QItemSelectionModel::NoUpdate);
}

void Sidebar::showEvent(QShowEvent* event) {
    QTreeWidget::showEvent(event);
    if (pending_.isValid()) show_from_top(itemFromIndex(pending_));
}

void Sidebar::focusOutEvent(QFocusEvent* event) {
    // The next visit starts from the page shown, not from where the cursor was left.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty() && selected.first() != currentIndex())
        selectionModel()->setCurrentIndex(selected.first(), QItemSelectionModel::NoUpdate);
    QTreeWidget::focusOutEvent(event);
}

}  // namespace cw::ui
