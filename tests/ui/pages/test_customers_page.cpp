// The Customers page as a real widget over a real database.
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/dialogs/clients/customer_dialog.h"
#include "app/ui/dialogs/clients/deliver_dialog.h"
#include "app/ui/kit/customer_styles.h"
#include "app/ui/pages/clients/customers_view.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace customers_page_tests {

using namespace cw;
using test::insert_row;
using ui::CustomersView;

namespace {

using Id = std::int64_t;

enum Column { CUSTOMER, STATUS, TYPE, PRODUCT, WEEKLY_MG, KIT, VIALS, REVENUE, NET, COMMISSION };

const QDate TODAY(2026, 3, 10);

class CustomersPageTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    dates::FixedToday fixed{TODAY};
    Id bpc = 0, tb = 0, ari = 0, bo = 0;

    void SetUp() override {
        // No shipping or add-ins, so a vial's landed cost is its own cost.
        settings::set_setting(c, "ship_cost_per_order", 0.0);
        settings::set_setting(c, "addin_cost_per_vial", 0.0);
        bpc = insert_row(c, "product", {{"code", "BPC"}, {"name", "Bepro"}, {"strength_mg", 10.0}, {"tier", 1},
                                        {"price_unit", 100.0}, {"cost_per_vial", 20.0},
                                        {"typical_vials_per_month", 2.0}, {"active", 1}});
        tb = insert_row(c, "product", {{"code", "TB"}, {"name", "Thymo"}, {"strength_mg", 5.0}, {"tier", 2},
                                       {"price_unit", 50.0}, {"cost_per_vial", 10.0},
                                       {"typical_vials_per_month", 1.0}, {"active", 1}});
        c.commit();
        // Bo has no primary product but a stack, no contact, and referred Ari.
        bo = test::add_person(c, "Bo", "active", {{"current_vials", 2.0}});
        insert_row(c, "stack_item", {{"person_id", bo}, {"product_id", tb}, {"weekly_dose_mg", 3.5}});
        // Ari: 7 mg a week of a 10 mg vial (3 vials a month) plus 3 vials of TB in the stack;
        // 4 vials opened a week ago.
        ari = test::add_person(c, "Ari", "active",
                               {{"product_id", bpc}, {"weekly_dose_mg", 7.0}, {"current_vials", 4.0},
                                {"last_opened_date", dates::iso(TODAY.addDays(-7))}, {"is_distributor", 1},
                                {"commission_eligible", 1}, {"commission_pct", 0.25}, {"phone", "555-0101"},
                                {"referred_by_person_id", bo}});
        insert_row(c, "stack_item", {{"person_id", ari}, {"product_id", tb}, {"weekly_dose_mg", 3.5}});
        c.commit();
        test::add_person(c, "Ed 50%", "active", {{"email", "ed@example.com"}});
        test::add_person(c, "Di", "paused", {{"phone", "555-0102"}});
        test::add_person(c, "Cy", "prospect");
    }

    // A cell of the page's table as the view draws it.
    static QVariant cell(const QTableView* t, int r, int col, int role = Qt::DisplayRole) {
        return t->model()->index(r, col).data(role);
    }
    static int rows(const QTableView* t) { return t->model()->rowCount(); }
    static QStringList column(const QTableView* t, int col) {
        QStringList out;
        for (int r = 0; r < rows(t); ++r) out << cell(t, r, col).toString();
        return out;
    }
    static QStringList row(const QTableView* t, int r) {
        QStringList out;
        for (int col = 0; col < t->model()->columnCount(); ++col) out << cell(t, r, col).toString();
        return out;
    }
    static QColor ink(const QTableView* t, int r, int col) {
        return cell(t, r, col, Qt::ForegroundRole).value<QBrush>().color();
    }
    static bool bold(const QTableView* t, int r, int col) {
        return cell(t, r, col, Qt::FontRole).value<QFont>().bold();
    }
    static void settle(CustomersView& page) {
        page.refresh();
        test::wait_for_workers();
    }
};

// Runs `act`, which opens a dialog of type D and waits for it; returns what `read` says of the
// dialog, then closes it. Any other dialog is closed and reads as nothing.
template <typename D>
QString read_dialog(const std::function<void()>& act, const std::function<QString(D&)>& read) {
    QString seen;
    const QObject scope;  // the answer is dropped should nothing open
    QTimer::singleShot(0, &scope, [&] {
        QWidget* open = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<D*>(open)) {
            seen = read(*dialog);
            dialog->reject();
        } else if (open) {
            open->close();
        }
    });
    act();
    return seen;
}

// The name the client editor shows when "Edit Customer…" is picked from the row menu the
// keyboard opens on the table's current row (Shift+F10); empty when no such entry is offered.
QString edited_from_keyboard_menu(QTableView* t) {
    QString name;
    const QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        menu->close();
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Edit Customer\u2026"))
                name = read_dialog<ui::CustomerDialog>([a] { a->trigger(); },
                                                       [](ui::CustomerDialog& d) { return d.name_field()->text(); });
    });
    QTest::keyClick(t, Qt::Key_F10, Qt::ShiftModifier);
    return name;
}

}  // namespace

TEST_F(CustomersPageTest, AClientsRowAndTheTotalsRow) {
    CustomersView page(c);
    settle(page);
    QTableView* t = page.customers_table();
    ASSERT_EQ(rows(t), 4);  // Ari, Bo, Ed and the totals; no paused client, no prospect
    EXPECT_EQ(row(t, 0), (QStringList{"Ari \u00b7 via Bo", "Active", "Distributor", "BPC +1", "7", "Unit", "3.3",
                                      "$450", "$270", "$90"}));
    // Without a primary product: the stack's figures and the stored snapshot.
    EXPECT_EQ(row(t, 1), (QStringList{"Bo", "Active", "Client", "\u2014 +1", "\u2014", "Unit", "2", "$150", "$120",
                                      "$0"}));
    EXPECT_EQ(row(t, 3), (QStringList{"Total (3)", "", "", "", "", "", "5.3", "$600", "$390", "$90"}));
    ASSERT_EQ(page.row_ids().size(), 3u);  // the totals row has no person
    EXPECT_EQ(page.row_ids()[0], ari);
    EXPECT_EQ(page.row_ids()[1], bo);

    EXPECT_EQ(ink(t, 0, STATUS), QColor(ui::customer_style::stage_ink("active")));
    EXPECT_EQ(ink(t, 0, TYPE), QColor(ui::customer_style::DISTRIBUTOR_INK));
    EXPECT_TRUE(bold(t, 0, TYPE));
    // A client's other cells, and a client's type, keep the table's own ink and weight.
    EXPECT_FALSE(cell(t, 0, CUSTOMER, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(cell(t, 1, TYPE, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(bold(t, 1, TYPE));
    EXPECT_FALSE(cell(t, 0, NET, Qt::BackgroundRole).isValid());
    // Every cell of the totals row, blank ones too, in its ink, bold, on its fill.
    for (const int col : {CUSTOMER, STATUS, NET}) {
        EXPECT_EQ(ink(t, 3, col), QColor(ui::customer_style::TOTAL_INK)) << col;
        EXPECT_TRUE(bold(t, 3, col)) << col;
        EXPECT_EQ(cell(t, 3, col, Qt::BackgroundRole).value<QBrush>().color(), QColor(ui::customer_style::TOTAL_FILL))
            << col;
    }
    EXPECT_FALSE(t->isColumnHidden(WEEKLY_MG));
    EXPECT_FALSE(page.scan_log_button()->isHidden());
    EXPECT_EQ(page.hint_label()->text(),
              "Double-click a customer to edit product, supply, status, notes, and contact.");

    // A client row has the four doors; the totals row none.
    const auto menu = page.row_menu(0);
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Deliver / Sell\u2026", "Order history\u2026", "Create invoice\u2026",
                                    "Edit Customer\u2026"}));
    EXPECT_FALSE(page.row_menu(3));
}

TEST_F(CustomersPageTest, TheClientPickedStaysPickedAcrossARefreshAndTheDoorsOpenOnThem) {
    CustomersView page(c);
    settle(page);
    QTableView* t = page.customers_table();
    t->selectRow(1);  // Bo
    // A new client sorts first, so Bo's row moves down one; the totals row stays last.
    const Id al = test::add_person(c, "Al", "active");
    settle(page);
    ASSERT_EQ(column(t, CUSTOMER), (QStringList{"Al", "Ari \u00b7 via Bo", "Bo", "Ed 50%", "Total (4)"}));
    EXPECT_EQ(page.row_ids().front(), al);
    EXPECT_EQ(t->currentIndex().row(), 2);
    EXPECT_EQ(t->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(t->selectionModel()->isRowSelected(2, {}));

    // Deliver / Sell and the row menu act on the client picked, not on the row it had.
    EXPECT_EQ(read_dialog<ui::DeliverDialog>([&] { page.deliver_button()->click(); },
                                             [](ui::DeliverDialog& d) { return d.person_picker()->currentText(); }),
              "Bo");
    EXPECT_EQ(edited_from_keyboard_menu(t), "Bo");
    // The totals row has no person: the keyboard's menu offers nothing there.
    t->selectRow(4);
    EXPECT_EQ(edited_from_keyboard_menu(t), "");

    // Once the client picked is no longer listed, no row is picked.
    t->selectRow(2);
    page.search_field()->setText("A");
    test::wait_for_workers();
    ASSERT_EQ(column(t, CUSTOMER), (QStringList{"Al", "Ari \u00b7 via Bo", "Total (2)"}));
    EXPECT_FALSE(t->currentIndex().isValid());
    EXPECT_TRUE(t->selectionModel()->selectedRows().isEmpty());
}

// A refresh over an unchanged book leaves the table as it stands (no reset, the operator's
// place kept); a changed client is shown at the next one.
TEST_F(CustomersPageTest, AnUnchangedBookKeepsTheTableAndAChangedOneIsShown) {
    CustomersView page(c);
    settle(page);
    QTableView* t = page.customers_table();
    t->selectRow(1);  // Bo
    int resets = 0;
    QObject::connect(t->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    settle(page);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(t->currentIndex().row(), 1);
    EXPECT_TRUE(t->selectionModel()->isRowSelected(1, {}));

    c.exec("UPDATE person SET name = 'Bob' WHERE id = ?", {bo});
    c.commit();
    settle(page);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(column(t, CUSTOMER), (QStringList{"Ari \u00b7 via Bob", "Bob", "Ed 50%", "Total (3)"}));
    EXPECT_EQ(page.row_ids()[static_cast<std::size_t>(t->currentIndex().row())], bo);
}

TEST_F(CustomersPageTest, DoseFreeModeValuesPlannedVialsAndDropsTheDoseColumn) {
    settings::set_setting(c, "dosing_safe", "1");
    // A stored dose of 0 does not stop the planned vials.
    c.exec("UPDATE person SET weekly_dose_mg = 0 WHERE id = ?", {ari});
    c.commit();
    CustomersView page(c);
    settle(page);
    QTableView* t = page.customers_table();
    EXPECT_TRUE(t->isColumnHidden(WEEKLY_MG));
    EXPECT_TRUE(page.scan_log_button()->isHidden());
    EXPECT_EQ(page.hint_label()->text(), "Double-click a customer to edit supply, status, notes, and contact.");
    // BPC at its flat 2 vials a month plus TB at 1: $250 revenue, $200 gross, a quarter of it
    // commission; the vials on hand project with the stored dose, now 0, so stay at 4.
    EXPECT_EQ(row(t, 0), (QStringList{"Ari \u00b7 via Bo", "Active", "Distributor", "BPC +1", "\u2014", "Unit", "4",
                                      "$250", "$150", "$50"}));
}

TEST_F(CustomersPageTest, EachFilterKeepsOnlyTheClientsItNames) {
    CustomersView page(c);
    settle(page);
    const auto names = [&] {
        test::wait_for_workers();
        QStringList out = column(page.customers_table(), CUSTOMER);
        if (!out.isEmpty()) out.removeLast();  // the totals row
        return out;
    };
    page.product_picker()->setCurrentText("BPC");
    EXPECT_EQ(names(), QStringList{"Ari \u00b7 via Bo"});
    page.product_picker()->setCurrentIndex(0);
    page.downline_picker()->setCurrentText("Bo");
    EXPECT_EQ(names(), QStringList{"Ari \u00b7 via Bo"});
    page.downline_picker()->setCurrentIndex(0);
    page.role_picker()->setCurrentText("Clients");
    EXPECT_EQ(names(), (QStringList{"Bo", "Ed 50%"}));
    page.role_picker()->setCurrentIndex(0);
    page.no_contact_box()->setChecked(true);
    EXPECT_EQ(names(), QStringList{"Bo"});
    page.no_contact_box()->setChecked(false);
    page.show_picker()->setCurrentText("All");
    EXPECT_EQ(names(), (QStringList{"Ari \u00b7 via Bo", "Bo", "Di", "Ed 50%"}));
    page.show_picker()->setCurrentText("Paused");
    EXPECT_EQ(names(), QStringList{"Di"});
}

TEST_F(CustomersPageTest, FiltersListingNobodyLeaveTheTableEmptyWithoutTotals) {
    CustomersView page(c);
    // Reorder alerts cover active clients only.
    page.show_picker()->setCurrentText("Paused");
    page.needs_reorder_box()->setChecked(true);
    test::wait_for_workers();
    EXPECT_EQ(rows(page.customers_table()), 0);
    EXPECT_TRUE(page.row_ids().empty());
}

TEST_F(CustomersPageTest, SearchTextMatchesLiterallyAndInAnyCase) {
    CustomersView page(c);
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"%", {"Ed 50%", "Total (1)"}},          // a '%' is no wildcard
        {"0%", {"Ed 50%", "Total (1)"}},
        {"_", {}},                               // nor is a '_'
        {"  aRi ", {"Ari \u00b7 via Bo", "Total (1)"}},  // trimmed, any case
        {"", {"Ari \u00b7 via Bo", "Bo", "Ed 50%", "Total (3)"}},
    };
    for (const auto& [text, expected] : cases) {
        page.search_field()->setText(text);
        test::wait_for_workers();
        EXPECT_EQ(column(page.customers_table(), CUSTOMER), expected) << text.toStdString();
    }
}

}  // namespace customers_page_tests
