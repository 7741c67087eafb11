// Labels in ordinary case, capitals that open no statement, and exec() of dialogs and menus:
// none of them is SQL.
#include <QDialog>
#include <QMenu>
#include <QString>

void labels(QDialog& dialog, QMenu* menu, QDialog& reconnect, QDialog& connection_dialog) {
    const QString texts[] = {
        QStringLiteral("Delete order"), QStringLiteral("Update"), QStringLiteral("Select all"),
        QStringLiteral("Insert row"), QStringLiteral("With care"), QStringLiteral("Create table"),
        QStringLiteral("UPDATE"), QStringLiteral("DELETE"), QStringLiteral("SELECTED"),
        QStringLiteral("WITH LOVE"), QStringLiteral("CREATE"), QStringLiteral("Choose SELECT"),
        QStringLiteral("PRAGMAS"), QStringLiteral("REPLACE"), QStringLiteral("INSERT"),
    };
    dialog.exec();
    menu->exec();
    reconnect.exec();
    connection_dialog.exec();
    // The engine runs conn.query("SELECT 1") for this dialog.
}
