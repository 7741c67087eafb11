// The Customers page as a real widget over a real database.
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/kit/customer_styles.h"
#include "app/ui/pages/clients/customers_view.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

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

    static QStringList column(QTableWidget* t, int col) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, col) ? t->item(r, col)->text() : QString());
        return out;
    }
    static QStringList row(QTableWidget* t, int r) {
        QStringList out;
        for (int col = 0; col < t->columnCount(); ++col) out << t->item(r, col)->text();
        return out;
    }
    static void settle(CustomersView& page) {
        page.refresh();
        test::wait_for_workers();
    }
};

}  // namespace

TEST_F(CustomersPageTest, AClientsRowAndTheTotalsRow) {
    CustomersView page(c);
    settle(page);
    QTableWidget* t = page.customers_table();
    ASSERT_EQ(t->rowCount(), 4);  // Ari, Bo, Ed and the totals; no paused client, no prospect
    EXPECT_EQ(row(t, 0), (QStringList{"Ari \u00b7 via Bo", "Active", "Distributor", "BPC +1", "7", "Unit", "3.3",
                                      "$450", "$270", "$90"}));
    // Without a primary product: the stack's figures and the stored snapshot.
    EXPECT_EQ(row(t, 1), (QStringList{"Bo", "Active", "Client", "\u2014 +1", "\u2014", "Unit", "2", "$150", "$120",
                                      "$0"}));
    EXPECT_EQ(row(t, 3), (QStringList{"Total (3)", "", "", "", "", "", "5.3", "$600", "$390", "$90"}));
    ASSERT_EQ(page.row_ids().size(), 3u);  // the totals row has no person
    EXPECT_EQ(page.row_ids()[0], ari);
    EXPECT_EQ(page.row_ids()[1], bo);

    EXPECT_EQ(t->item(0, STATUS)->foreground().color(), QColor(ui::customer_style::stage_ink("active")));
    EXPECT_EQ(t->item(0, TYPE)->foreground().color(), QColor(ui::customer_style::DISTRIBUTOR_INK));
    EXPECT_TRUE(t->item(0, TYPE)->font().bold());
    EXPECT_TRUE(t->item(3, CUSTOMER)->font().bold());
    EXPECT_EQ(t->item(3, NET)->background().color(), QColor(ui::customer_style::TOTAL_FILL));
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

TEST_F(CustomersPageTest, DoseFreeModeValuesPlannedVialsAndDropsTheDoseColumn) {
    settings::set_setting(c, "dosing_safe", "1");
    // A stored dose of 0 does not stop the planned vials.
    c.exec("UPDATE person SET weekly_dose_mg = 0 WHERE id = ?", {ari});
    c.commit();
    CustomersView page(c);
    settle(page);
    QTableWidget* t = page.customers_table();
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
    EXPECT_EQ(page.customers_table()->rowCount(), 0);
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
