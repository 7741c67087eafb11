// The Inventory page, the manual ledger entry and the lot-source dialog, as real widgets over
// a real database.
#include "app/clients/franchisee.h"
#include "app/clients/sales.h"
#include "app/core/settings.h"
#include "app/stock/fifo.h"
#include "app/ui/dialogs/inventory/inventory_event_dialog.h"
#include "app/ui/dialogs/inventory/lot_source_dialog.h"
#include "app/ui/kit/stock_panel.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/inventory/inventory_view.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/row_menus.h"
#include "support/temp_db.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace inventory_page_tests {

using namespace cw;
using test::insert_row;
using Id = std::int64_t;

namespace {

// Seeds a temporary database with raw rows, opens the inventory page or one of its dialogs over
// that same connection, and compares what the widgets show with what was stored. The page reads in
// the background, so a test that looks at its tables first calls refresh_and_wait, or
// wait_for_workers after an action that starts a read. Message boxes get their replies from a
// BoxAnswers object, which has to exist before the call that opens them and afterwards lists what
// was asked. Tests that write go back to the database, or to a refreshed page, to confirm the
// result.
class InventoryTest : public ::testing::Test {
protected:
    // Must stay above c: members are initialised in declaration order, and c is a reference
    // obtained from db.
    test::TempDb db;
    db::Connection& c = db.conn();

    // With client set, an active person holding the product is added too. The tests that expect
    // rows in the rolling table all pass a monthly figure and client = true; a bare product is
    // enough for the ledger and dialog tests.
    Id product(const char* code, double monthly = 0.0, bool client = false) {
        const Id p = insert_row(c, "product", {{"code", code}, {"name", QString(code) + " name"}, {"tier", 1},
                                               {"typical_vials_per_month", monthly}, {"active", 1}});
        if (client) insert_row(c, "person", {{"name", "Client of " + QString(code)}, {"stage", "active"},
                                              {"product_id", p}});
        // Committed so that the rows are visible to any other connection to the database, not just
        // to c.
        c.commit();
        return p;
    }
    Id person(const char* name) {
        const Id id = insert_row(c, "person", {{"name", name}, {"stage", "active"}});
        c.commit();
        return id;
    }
    // Inserts a ledger row directly, without the application's own entry checks. Extra columns are
    // appended to the three fixed ones, so a test names just the quantities and links it cares
    // about.
    Id event(Id product_id, const char* day, const char* type, test::Columns extra = {}) {
        test::Columns cols = {{"event_date", day}, {"product_id", product_id}, {"movement_type", type}};
        cols.insert(cols.end(), extra.begin(), extra.end());
        // Closed is the default only when the caller gave no status. Without this check a call
        // that passes Pending or Open would list the status column twice in one insert.
        if (std::none_of(extra.begin(), extra.end(), [](const auto& col) { return col.first == "status"; }))
            cols.emplace_back("status", "Closed");
        const Id id = insert_row(c, "inventory_event", cols);
        c.commit();
        return id;
    }
    // What a column shows, from a table's items or a view's model alike.
    static QStringList column(QTableView* t, int col) {
        QStringList out;
        for (int r = 0; r < t->model()->rowCount(); ++r) out << t->model()->index(r, col).data().toString();
        return out;
    }
};

// The text must match exactly, including the single ellipsis character used in the menu labels.
// Returns null when nothing matches, and the menu keeps ownership of the action, so the result is
// valid only while the menu lives.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

TEST_F(InventoryTest, TheFrameComesWithoutAReadAndFillsWhenTheReadIsShown) {
    const Id p = product("AA", 13.0, true);
    event(p, "2026-01-01", "starting_balance", {{"qty_in", 5.0}});
    ui::InventoryView page(c);
    // Construction alone reads nothing: a product, a client and a stock row already exist, yet the
    // table is empty and no product is chosen.
    EXPECT_EQ(page.rolling_table()->rowCount(), 0);
    EXPECT_EQ(page.stock_panel()->current_pid(), std::nullopt);
    EXPECT_TRUE(page.loading_line()->isHidden());
    page.refresh();
    // refresh returns before its result is in, so this has to be checked ahead of
    // wait_for_workers, which lets the read finish and the page fill.
    EXPECT_TRUE(page.loading());
    test::wait_for_workers();
    EXPECT_TRUE(page.loading_line()->isHidden());
    EXPECT_EQ(page.rolling_table()->rowCount(), 1);
    EXPECT_EQ(page.stock_panel()->current_pid(), p);
    EXPECT_EQ(page.lots().size(), 1u);
    EXPECT_EQ(page.ledger_ids().size(), 1u);
}

// The product exists but has no client and no ledger rows, so nothing qualifies for a section. The
// two sections differ when empty: the lots table stays in place with zero rows and loses just its
// heading, while the owed table goes together with its heading and button.
TEST_F(InventoryTest, WithNothingTrackedOrOwedThoseSectionsStayHidden) {
    product("UNUSED");
    ui::InventoryView page(c);
    test::refresh_and_wait(page);
    EXPECT_EQ(page.stock_panel()->current_pid(), std::nullopt);
    // isHidden works here although the page is never shown, because it reports a child's own
    // hidden state. isVisible would be false for every child of an unshown page.
    EXPECT_TRUE(page.lots_heading()->isHidden());
    EXPECT_EQ(page.lots_table()->rowCount(), 0);
    EXPECT_FALSE(page.lots_table()->isHidden());
    EXPECT_TRUE(page.owed_heading()->isHidden());
    EXPECT_TRUE(page.owed_table()->isHidden());
    EXPECT_TRUE(page.resolve_button()->isHidden());
}

TEST_F(InventoryTest, ThePostureRowShowsTheSuggestedBuyAndTheStatus) {
    settings::set_setting(c, "dosing_safe", "1");
    const Id p = product("BB", 13.0, true);  // 3 a week
    // Five vials against a demand of three a week last about 1.7 weeks, which is what puts this
    // product in the reorder state checked below.
    event(p, "2026-01-01", "starting_balance", {{"qty_in", 5.0}});
    const Id supplier = insert_row(c, "supplier", {{"name", "Northwind"}, {"active", 1}});
    insert_row(c, "supplier_product", {{"supplier_id", supplier}, {"product_id", p}, {"cost_full_kit", 200.0},
                                       {"kit_size", 10}, {"preferred", 1}, {"active", 1}});
    c.commit();

    ui::InventoryView page(c);
    test::refresh_and_wait(page);
    // Expected figures come from the same calculation the page displays, so this test covers how
    // they are formatted and placed, not whether the arithmetic is right.
    const auto postures = franchisee::rolling_inventory(c);
    ASSERT_EQ(postures.size(), 1u);
    const auto& s = postures.front();
    // The buy cell and the reorder status below presuppose a suggestion, so the test stops here if
    // the seeded numbers no longer produce one.
    ASSERT_GT(s.suggested_kits, 0);
    QTableWidget* t = page.rolling_table();
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->item(0, 0)->text(), QString("BB \u2014 BB name"));
    EXPECT_EQ(t->item(0, 1)->text(), QString::number(s.weekly_demand, 'f', 1));
    EXPECT_EQ(t->item(0, 2)->text(), QString("5"));
    EXPECT_EQ(t->item(0, 3)->text(), QString("\u2014"));
    // Vials are rounded to a whole number for display: a suggestion of 2 kits and 20.0 vials would
    // read "2 kit(s) · 20v".
    EXPECT_EQ(t->item(0, 6)->text(), QString("%1 kit(s) \u00b7 %2v").arg(s.suggested_kits).arg(std::llround(s.suggested_vials)));
    EXPECT_EQ(t->item(0, 7)->text(), QString("\u2605 Northwind"));
    EXPECT_EQ(t->item(0, 8)->text(), QString("reorder now"));
    EXPECT_TRUE(t->item(0, 8)->font().bold());
    EXPECT_EQ(t->item(0, 8)->foreground().color(), QColor(ui::POSTURE_COLOR.at("reorder")));
    EXPECT_EQ(page.rolling_ids(), std::vector<Id>{p});
    auto menu = page.rolling_menu(0);
    ASSERT_NE(action(menu.get(), "Make Label\u2026"), nullptr);
}

TEST_F(InventoryTest, TheLedgerListsTheFiftyNewestAndSaysWho) {
    const Id p = product("AA");
    const Id ana = person("Ana");
    std::vector<Id> ids;
    // Two events fall on each day from 1 to 30 January, because i / 2 is integer division: i = 0
    // and 1 give the 1st, i = 58 and 59 give the 30th. The pairs make the order within a day
    // testable.
    for (int i = 0; i < 60; ++i)
        ids.push_back(event(p, qPrintable(QString("2026-01-%1").arg(1 + i / 2, 2, 10, QChar('0'))), "adjustment_in",
                            {{"qty_in", 1.0}}));
    const Id delivered = event(p, "2026-03-01", "deliver_use", {{"person_id", ana}, {"qty_out", 2.5}});
    const Id restock = event(p, "2026-03-01", "restock", {{"source_label", "Supplier"}, {"qty_in", 10.0},
                                                          {"status", "Pending"}});
    // Points the newest January row at a product id that does not exist, to show that the ledger
    // keeps such a row instead of dropping it.
    c.exec("UPDATE inventory_event SET product_id = 999 WHERE id = ?", {ids.back()});
    c.commit();

    ui::InventoryView page(c);
    test::refresh_and_wait(page);
    QTableWidget* t = page.ledger_table();
    // 62 events exist, so the twelve oldest are cut off.
    ASSERT_EQ(t->rowCount(), 50);
    // The same day: the later-entered row first.
    EXPECT_EQ(page.ledger_ids()[0], restock);
    EXPECT_EQ(page.ledger_ids()[1], delivered);
    EXPECT_EQ(page.ledger_ids()[2], ids[59]);
    EXPECT_EQ(page.ledger_ids()[3], ids[58]);
    // Two March rows leave 48 places for January, filled from ids[59] downwards, so the last one
    // shown is ids[12].
    EXPECT_EQ(page.ledger_ids().back(), ids[12]);
    // With no person on the row, the fourth column falls back to the source label. The Ana row
    // below shows the person instead, and a row with neither shows a dash.
    const QStringList first = {"2026-03-01", "AA", "restock", "Supplier", "10", "0", "0", "\u2014", "Pending"};
    for (int col = 0; col < 9; ++col) EXPECT_EQ(t->item(0, col)->text(), first[col]) << col;
    EXPECT_EQ(t->item(1, 3)->text(), QString("Ana"));
    EXPECT_EQ(t->item(1, 5)->text(), QString("2.5"));
    EXPECT_EQ(t->item(2, 1)->text(), QString("?"));  // its product is gone
    EXPECT_EQ(t->item(3, 3)->text(), QString("\u2014"));
}

// Goes through three outcomes in order: no row selected, a deletion refused because other records
// depend on the sale, and a deletion that succeeds once that dependency is gone.
TEST_F(InventoryTest, DeletingNeedsARowAndARefusalIsExplained) {
    const Id p = product("AA");
    const Id ana = person("Ana");
    ui::InventoryView page(c);
    test::refresh_and_wait(page);
    {
        test::BoxAnswers answers({"OK"});
        page.delete_selected_event();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Select an event"));
        EXPECT_EQ(answers.seen()[0].text, QString("Pick a ledger row first, then delete."));
    }
    const auto sale = sales::deliver(c, {.person_id = ana, .product_id = p, .vials = 1, .unit_price = 50.0,
                                         .txn_date = "2026-03-01", .method = "BTC"});
    // Ties a bitcoin lot to the sale's finance transaction. This link is what makes the deletion
    // below be refused.
    insert_row(c, "btc_lot", {{"acquired_date", "2026-03-01"}, {"btc_amount", 0.001}, {"usd_cost", 50.0},
                              {"txn_id", *sale.txn_id}});
    c.commit();
    // The page last read before the sale existed, so it needs another read before there is a row
    // to select.
    test::refresh_and_wait(page);
    page.ledger_table()->selectRow(0);
    {
        test::BoxAnswers answers({"Yes", "OK"});
        // Yes answers the confirmation and OK closes the refusal. The database must be the same
        // before and after, so a refused deletion may not leave the sale half removed.
        test::expect_unchanged(db, [&] { page.delete_selected_event(); });
        ASSERT_EQ(answers.seen().size(), 2u);
        EXPECT_EQ(answers.seen()[0].title, QString("Delete inventory event"));
        // No is the default, so pressing Enter by reflex does not delete anything.
        EXPECT_EQ(answers.seen()[0].default_button, QString("No"));
        EXPECT_EQ(answers.seen()[1].title, QString("Event not deleted"));
        EXPECT_TRUE(answers.seen()[1].text.contains("records of the books"));
    }
    c.exec("DELETE FROM btc_lot");
    c.commit();
    page.ledger_table()->selectRow(0);
    {
        test::BoxAnswers answers({"Yes"});
        page.delete_selected_event();
    }
    test::wait_for_workers();
    EXPECT_EQ(page.ledger_table()->rowCount(), 0);
    // Deleting the ledger row of a sale takes its finance transaction with it; an empty scalar
    // means no transaction is left.
    EXPECT_FALSE(c.scalar("SELECT 1 FROM finance_txn"));
}

TEST_F(InventoryTest, CancellingAnOwedItemAsksThenReportsWhatWasCleared) {
    const Id p = product("TB");
    const Id ben = person("Ben");
    // The explicit Open replaces the helper's Closed, and the amount sits in qty_reserved, since
    // nothing has left stock yet. The fraction checks that 2.5 is not rounded in the table or the
    // messages.
    event(p, "2026-02-01", "reserve_owed", {{"person_id", ben}, {"qty_reserved", 2.5}, {"status", "Open"}});
    ui::InventoryView page(c);
    test::refresh_and_wait(page);
    ASSERT_FALSE(page.owed_table()->isHidden());
    ASSERT_EQ(page.owed_table()->model()->rowCount(), 1);
    EXPECT_EQ(column(page.owed_table(), 0), QStringList{"Ben"});
    EXPECT_EQ(column(page.owed_table(), 1), QStringList{"TB"});
    EXPECT_EQ(column(page.owed_table(), 2), QStringList{"2.5"});
    QAbstractItemModel* owed = page.owed_table()->model();
    EXPECT_EQ(owed->headerData(2, Qt::Horizontal).toString(), QString("Owed (vials)"));
    EXPECT_EQ(owed->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    {
        test::BoxAnswers answers({"OK"});
        // Nothing is selected yet, so a single box explains that and no confirmation follows.
        page.resolve_selected_owed();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Select an owed item"));
    }
    page.owed_table()->selectRow(0);
    test::BoxAnswers answers({"Yes", "OK"});
    page.resolve_selected_owed();
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[0].title, QString("Resolve / cancel owed"));
    EXPECT_TRUE(answers.seen()[0].text.startsWith("Cancel the 2.5 TB you owe Ben?\n\nThis clears the reservation "
                                                  "WITHOUT delivering"));
    EXPECT_EQ(answers.seen()[1].title, QString("Cancelled"));
    EXPECT_EQ(answers.seen()[1].text, QString("Cleared 2.5 TB owed to Ben."));
    // Clearing the reservation starts a new read; the section disappears only when that read has
    // been shown.
    test::wait_for_workers();
    EXPECT_TRUE(page.owed_table()->isHidden());
    EXPECT_TRUE(franchisee::owed_to_people(c).empty());
}

TEST_F(InventoryTest, ALotsMenuAndItsSourceDialog) {
    const Id p = product("BPC");
    const Id supplier = insert_row(c, "supplier", {{"name", "Northwind"}, {"active", 1}});
    insert_row(c, "supplier", {{"name", "Archived Co"}, {"active", 0}});
    const Id opening = event(p, "2026-01-01", "starting_balance", {{"qty_in", 10.0}, {"source_label", "Opening balance"}});
    ui::InventoryView page(c);
    test::refresh_and_wait(page);
    ASSERT_EQ(page.lots().size(), 1u);
    // An opening balance without a supplier is shown as "Opening count", although the stored label
    // is "Opening balance". The stored label reappears after the supplier's name once one is
    // assigned.
    EXPECT_EQ(column(page.lots_table(), 1), QStringList{"Opening count"});
    EXPECT_EQ(column(page.lots_table(), 2), QStringList{"\u2014"});
    auto menu = page.lot_menu(0);
    EXPECT_NE(action(menu.get(), "Make Labels (This Lot)\u2026"), nullptr);
    EXPECT_NE(action(menu.get(), "Assign Source / Batch\u2026"), nullptr);

    ui::LotSourceDialog dialog(c, page.lots()[0]);
    EXPECT_EQ(dialog.windowTitle(), QString("Assign Source / Batch"));
    EXPECT_EQ(dialog.info_label()->text(), QString("10 vials \u00b7 received 2026-01-01\ncurrently: Opening count"));
    QStringList suppliers;
    for (int i = 0; i < dialog.supplier_picker()->count(); ++i) suppliers << dialog.supplier_picker()->itemText(i);
    // The inactive supplier is still offered, after the active one, so an old lot can be credited
    // to a supplier no longer in use. Index 0 means no supplier, which makes Northwind index 1
    // below.
    EXPECT_EQ(suppliers, (QStringList{"\u2014 none \u2014", "Northwind", "Archived Co"}));
    dialog.supplier_picker()->setCurrentIndex(1);
    // The surrounding spaces must be gone when the batch is stored: the table is expected to show
    // "L-7".
    dialog.batch_field()->setText("  L-7 ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The dialog was opened by the test and not by the page, so the page has to be told to read
    // again.
    test::refresh_and_wait(page);
    EXPECT_EQ(column(page.lots_table(), 1), QStringList{"Northwind \u00b7 Opening balance"});
    EXPECT_EQ(column(page.lots_table(), 2), QStringList{"L-7"});
    const db::Row r = *c.query_one("SELECT * FROM inventory_event WHERE id = ?", {opening});
    EXPECT_EQ(r.integer("source_supplier_id"), supplier);
}

TEST_F(InventoryTest, ShiftF10AndTheMenuKeyOpenTheRowMenuOfTheCurrentLotOrProduct) {
    const Id p = product("BPC", 13.0, true);
    // Three more products with one lot each bring the rolling table to four rows, while the four
    // restocks below give BPC four lots of its own.
    for (const char* code : {"CC", "DD", "EE"}) event(product(code, 13.0, true), "2026-01-01", "starting_balance", {{"qty_in", 3.0}});
    for (const char* day : {"2026-01-01", "2026-01-02", "2026-01-03", "2026-01-04"})
        event(p, day, "restock", {{"qty_in", 10.0}});
    ui::InventoryView page(c);
    // The page is shown at a generous size so the tables have real geometry; the check depends on
    // where rows lie on screen.
    page.resize(1100, 1400);
    page.show();
    test::refresh_and_wait(page);
    // The lots table belongs to the product chosen in the stock panel, so BPC has to be the
    // current one. Exactly four rows in both tables make 0 and 3 the first and last.
    ASSERT_EQ(page.stock_panel()->current_pid(), p);
    ASSERT_EQ(page.lots_table()->rowCount(), 4);
    ASSERT_EQ(page.rolling_table()->rowCount(), 4);

    // One table and the entries its row menu must offer, so both tables go through the same
    // keyboard check.
    struct Case {
        QTableWidget* table;
        QStringList offered;
    };
    const Case cases[] = {
        {page.lots_table(), {"Make Labels (This Lot)\u2026", "Assign Source / Batch\u2026"}},
        {page.rolling_table(), {"Make Label\u2026"}},
    };
    // The first and last rows: at most one of them lies under the table's centre.
    for (const Case& k : cases)
        EXPECT_EQ(test::keyboard_row_menu_misses(k.table, {0, 3}, k.offered).join("; ").toStdString(), "");
}

TEST_F(InventoryTest, ALotsCertificateBatchIsStoredWhenSaved) {
    const Id p = product("BPC");
    const Id order = insert_row(c, "purchase_order", {{"status", "Received"}, {"channel", "US"}});
    const Id lot = event(p, "2026-01-01", "restock", {{"qty_in", 10.0}, {"order_id", order}});
    // The certificate shares its product and order with the lot, which has no batch number of its
    // own. That shared order is how the dialog comes to suggest CERT-1.
    insert_row(c, "coa", {{"product_id", p}, {"order_id", order}, {"batch_lot", "CERT-1"}, {"active", 1}});
    c.commit();
    const auto lots = fifo::on_hand_source_lots(c, p);
    ASSERT_EQ(lots.size(), 1u);
    ui::LotSourceDialog dialog(c, lots[0]);
    EXPECT_EQ(dialog.batch_field()->text(), QString("CERT-1"));
    // Accepted without any edit: the suggested batch has to be written to the lot's own row, not
    // merely displayed.
    dialog.accept();
    EXPECT_EQ(c.query_one("SELECT batch_lot FROM inventory_event WHERE id = ?", {lot})->text("batch_lot"),
              QString("CERT-1"));
}

TEST_F(InventoryTest, TheEventDialogPresetsByTypeAndChecksTheQuantity) {
    const Id p = product("AA");
    const Id ana = person("Ana");
    ui::InventoryEventDialog dialog(c);
    QStringList types;
    for (int i = 0; i < dialog.type_picker()->count(); ++i) types << dialog.type_picker()->itemText(i);
    // The list order matters to the rest of the test, which picks by index: 2 is reserve_owed and
    // 3 is borrowed_transfer. starting_balance is not offered for manual entry.
    EXPECT_EQ(types, (QStringList{"restock", "deliver_use", "reserve_owed", "borrowed_transfer", "adjustment_in",
                                  "adjustment_out"}));
    // Opening on 'restock': its hint, 'Closed', the label filled, no borrowing.
    EXPECT_EQ(dialog.hint_label()->text(), QString("vials received from supplier"));
    EXPECT_EQ(dialog.status_picker()->currentText(), QString("Closed"));
    EXPECT_EQ(dialog.source_field()->text(), QString("Supplier"));
    EXPECT_FALSE(dialog.borrowable_box()->isEnabled());

    dialog.type_picker()->setCurrentIndex(2);
    EXPECT_EQ(dialog.status_picker()->currentText(), QString("Open"));
    EXPECT_TRUE(dialog.borrowable_box()->isEnabled());
    dialog.borrowable_box()->setChecked(true);
    // Switching to a type that cannot be borrowed against has to clear the tick as well as disable
    // the box, or a hidden choice would be saved with the new type.
    dialog.type_picker()->setCurrentIndex(3);
    EXPECT_FALSE(dialog.borrowable_box()->isChecked());
    EXPECT_FALSE(dialog.borrowable_box()->isEnabled());
    EXPECT_EQ(dialog.hint_label()->text(), QString("vials lent out / transferred"));
    dialog.type_picker()->setCurrentIndex(2);
    // The tick was lost in the switch and does not come back by itself, so it is set again for the
    // stored value checked at the end.
    dialog.borrowable_box()->setChecked(true);

    dialog.quantity_field()->setValue(0);
    {
        test::BoxAnswers answers({"OK"});
        // A zero quantity is refused before anything is written, and the dialog stays open so the
        // entry can be corrected and accepted again.
        test::expect_unchanged(db, [&] { dialog.accept(); });
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, QString("Quantity"));
        EXPECT_EQ(answers.seen()[0].text, QString("Enter a quantity greater than zero."));
    }
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.quantity_field()->setValue(2.5);
    dialog.person_picker()->setCurrentIndex(dialog.person_picker()->findText("Ana"));
    dialog.notes_field()->setText(" comp ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const db::Row r = *c.query_one("SELECT * FROM inventory_event ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(r.integer("product_id"), p);
    EXPECT_EQ(r.text("movement_type"), QString("reserve_owed"));
    // The single quantity field is stored in the column that fits the type: for reserve_owed, 2.5
    // goes to qty_reserved and qty_in stays zero.
    EXPECT_DOUBLE_EQ(r.real("qty_reserved"), 2.5);
    EXPECT_DOUBLE_EQ(r.real("qty_in"), 0.0);
    EXPECT_EQ(r.integer("person_id"), ana);
    EXPECT_EQ(r.text("status"), QString("Open"));
    EXPECT_EQ(r.integer("borrowable"), 1);
    // The label filled in when the dialog opened on restock is still there after the type changes,
    // and is saved with the row.
    EXPECT_EQ(r.text("source_label"), QString("Supplier"));
    EXPECT_EQ(r.text("notes"), QString("comp"));
    EXPECT_TRUE(r.is_null("due_date"));
    // The saved row also has to count as owed to a person, which ties the dialog's output to the
    // list the page shows.
    ASSERT_EQ(franchisee::owed_to_people(c).size(), 1u);
}

// With an empty product table there is nothing to attach an event to, so accepting gives one
// explanatory box and leaves the database alone.
TEST_F(InventoryTest, TheEventDialogWithoutProductsSaysSo) {
    ui::InventoryEventDialog dialog(c);
    test::BoxAnswers answers({"OK"});
    test::expect_unchanged(db, [&] { dialog.accept(); });
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, QString("No products"));
    EXPECT_EQ(answers.seen()[0].text, QString("Add a product first."));
}

}  // namespace inventory_page_tests
