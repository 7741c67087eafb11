/*
 * Sends a table the keyboard request for its row menu and reads the menu from a timer, since the
 * call that opens it returns only after it closes. The checking function repeats this for both
 * keys and each row, and collects mismatches as sentences instead of stopping at the first.
 */
#include "support/row_menus.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace cw::test {

QStringList keyboard_row_menu(QTableView* table, MenuKey key) {
    QStringList texts;
    table->setFocus();
    // The menu runs its own event loop; it is read and closed from inside it.
    const QObject scope;
    // Queued before the request is sent, as nothing after it runs while the menu is open. If no
    // menu opens, `scope` dies with this call and takes the timer along, so the lambda never
    // writes to a dead `texts`.
    QTimer::singleShot(0, &scope, [&texts] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (const QAction* action : menu->actions()) texts << action->text();
        menu->close();
    });
    if (key == MenuKey::ShiftF10) {
        QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
    } else {
        const QPoint centre = table->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, table->mapToGlobal(centre));
        QApplication::sendEvent(table, &event);
    }
    return texts;
}

QStringList keyboard_row_menu_misses(QTableView* table, const std::vector<int>& rows, const QStringList& offered) {
    QStringList misses;
    for (const MenuKey key : {MenuKey::ShiftF10, MenuKey::Menu}) {
        const QString how = key == MenuKey::ShiftF10 ? QStringLiteral("Shift+F10") : QStringLiteral("the Menu key");
        for (const int row : rows) {
            // Clear makes the row current but leaves nothing selected, so a selection found
            // afterwards came from the request itself.
            table->selectionModel()->setCurrentIndex(table->model()->index(row, 1), QItemSelectionModel::Clear);
            const QStringList texts = keyboard_row_menu(table, key);
            if (texts != offered)
                misses << QStringLiteral("%1 on row %2 offered [%3]").arg(how).arg(row).arg(texts.join(QStringLiteral(", ")));
            const auto selected = table->selectionModel()->selectedRows();
            if (selected.size() != 1 || selected.front().row() != row)
                misses << QStringLiteral("%1 on row %2 left %3 row(s) selected").arg(how).arg(row).arg(selected.size());
        }
    }
    return misses;
}

}  // namespace cw::test
