// The window's sidebar: group headings over the entries of their pages. It takes keyboard
// focus: the arrow keys (and Home, End, Page Up, Page Down) move a cursor between entries,
// skipping headings, without opening anything, and so does typing the start of a key; Enter or Space opens the entry under the
// cursor; Tab leaves for the page. A click opens the entry clicked. Headings are enabled but
// never become current or selected, and do not light up under the mouse.
#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>

namespace cw::ui {

class Sidebar : public QTreeWidget {
    Q_OBJECT
public:
    explicit Sidebar(QWidget* parent = nullptr);

    // A group heading: the group's title in capitals, bold at 10 pt, always expanded.
    QTreeWidgetItem* add_heading(const QString& group);
    // An entry under `heading` showing `key`, which it also carries as its data.
    QTreeWidgetItem* add_entry(QTreeWidgetItem* heading, const QString& key);
    // Scrolls to the top, then as little as brings `item` wholly into view (once the sidebar is
    // shown, when it is not yet).
    void show_from_top(QTreeWidgetItem* item);
    // The key an item carries; empty for a heading.
    static QString key_of(const QTreeWidgetItem* item);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

public:
    // Typing the start of a key moves the cursor there, like the arrows.
    void keyboardSearch(const QString& search) override;

private:
    bool is_entry(const QModelIndex& index) const;
    // Accepts a mouse event over a heading, so nothing else happens with it.
    bool swallowed_on_heading(QMouseEvent* event);

    bool searching_ = false;
    QPersistentModelIndex pending_;  // the item brought into view when the sidebar is shown
};

}  // namespace cw::ui
