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
        QStringLiteral("Select a client first."), QStringLiteral("Select an order from the list"),
        QStringLiteral("Delete from the list?"), QStringLiteral("Insert into the order"),
        QStringLiteral("Update the price set"), QStringLiteral("Values (in USD)"), QStringLiteral("Drop table"),
        QStringLiteral("Alter table"), QStringLiteral("Attach a file"), QStringLiteral("Vacuum the folder"),
        QStringLiteral("With care, as (always) agreed"), QStringLiteral("https://example.test/x // not a comment"),
        QStringLiteral("Pragmatic"), QStringLiteral("Replace into your own words"),
    };
    /* conn.query("SELECT 1") in a block comment is no call */
    dialog.exec();
    menu->exec();
    reconnect.exec();
    connection_dialog.exec();
    // The engine runs conn.query("SELECT 1") for this dialog.
}
