// Opens a table's row menu from the keyboard, as the operator does, and reads what it offers.
#pragma once

#include <QStringList>

#include <vector>

class QTableView;

namespace cw::test {

// The two keys that ask for a row menu.
enum class MenuKey {
    ShiftF10,
    // What the platform sends for the Menu key: a context-menu event asked from the keyboard,
    // placed at the centre of the focused widget.
    Menu,
};

// Gives `table` the focus, asks for its row menu with `key` and returns the texts of the menu
// that opened (closing it unpicked); empty when none opened.
QStringList keyboard_row_menu(QTableView* table, MenuKey key);

// With each of `rows` current and nothing selected, asks for the row menu with both keys: each
// time the menu must offer `offered` and leave that row, alone, selected. What went otherwise,
// a sentence each; empty when all went so.
QStringList keyboard_row_menu_misses(QTableView* table, const std::vector<int>& rows, const QStringList& offered);

}  // namespace cw::test
