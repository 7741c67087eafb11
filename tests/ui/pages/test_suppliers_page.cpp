// The supplier and offering editors, the Suppliers page and the supplier comparison, as real
// widgets over a real database.
#include "app/stock/coa.h"
#include "app/stock/offerings.h"
#include "app/stock/supplier_registry.h"
#include "app/ui/dialogs/sourcing/compare_dialog.h"
#include "app/ui/dialogs/sourcing/offering_dialog.h"
#include "app/ui/dialogs/sourcing/supplier_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/pages/sourcing/suppliers_view.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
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
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace suppliers_page_tests {

using namespace cw;
using ui::CompareDialog;
using ui::OfferingDialog;
using ui::SupplierDialog;
using ui::SuppliersView;

namespace {

// `base` with the columns of `more` added, a column already in `base` taking its value from `more`.
void merge(test::Columns& base, const test::Columns& more) {
    // Each name is searched for afresh because emplace_back may move the vector's elements, which
    // makes an older iterator useless. A name stays unique: {name, active = 1} merged with {active
    // = 0} gives {name, active = 0}, not two active columns.
    for (const auto& [name, value] : more) {
        auto it = std::find_if(base.begin(), base.end(), [&](const auto& c) { return c.first == name; });
        if (it == base.end()) base.emplace_back(name, value);
        else it->second = value;
    }
}

// The em dash the tables show where a cell has nothing to say; the expected rows below compare
// against it.
const QString DASH = QStringLiteral("\u2014");

// GoogleTest builds a new fixture object for each test, so suppliers and products never carry over
// from one test to the next. The helpers insert rows directly, without the editors, and can
// therefore store values an editor would save differently, such as a lead time of 0.
class SuppliersTest : public ::testing::Test {
protected:
    test::TempDb db;
    // A reference into db, so db has to stay declared above it: members are initialised in the
    // order of their declaration.
    db::Connection& conn = db.conn();

    // Returns the new row's id, which the tests pass on to offerings, lab results and dialogs. The
    // insert is committed at once, so the row is settled before a dialog or page starts its own
    // work.
    std::int64_t product(const QString& code, const QString& name, bool active = true) {
        const auto id = test::insert_row(conn, "product", {{"code", code}, {"name", name}, {"active", active ? 1 : 0}});
        conn.commit();
        return id;
    }
    // The defaults are a name and active = 1; whatever `more` names wins through merge(), so
    // {{"active", 0}} makes an inactive supplier.
    std::int64_t supplier(const QString& name, const test::Columns& more = {}) {
        test::Columns cols = {{"name", name}, {"active", 1}};
        merge(cols, more);
        const auto id = test::insert_row(conn, "supplier", cols);
        conn.commit();
        return id;
    }
    // Both ids must belong to rows inserted earlier. Columns not given in `more` are left out of
    // the insert, which is how the tests get offerings without a price or a channel.
    std::int64_t offering(std::int64_t supplier_id, std::int64_t product_id, const test::Columns& more = {}) {
        test::Columns cols = {{"supplier_id", supplier_id}, {"product_id", product_id}, {"active", 1}};
        merge(cols, more);
        const auto id = test::insert_row(conn, "supplier_product", cols);
        conn.commit();
        return id;
    }
    // Stores an order that arrived `days` days after it was placed; the lead ranges in the
    // offerings table and the comparison come from such orders. With days = 8 it is ordered on
    // 2026-02-02 and delivered on 2026-02-10. A nullopt channel makes an order that belongs to no
    // channel.
    void received(std::int64_t supplier_id, std::optional<QString> channel, int days) {
        // A fixed day instead of today, so the stored dates are the same in every run and only
        // `days` decides the lead time.
        const QDate ordered(2026, 2, 2);
        test::insert_row(conn, "purchase_order",
                         {{"supplier_id", supplier_id}, {"channel", channel}, {"status", "Received"},
                          {"ordered_date", ordered.toString(Qt::ISODate)},
                          {"delivered_date", ordered.addDays(days).toString(Qt::ISODate)}});
        conn.commit();
    }
    // Reads a whole row for comparison in one go. item() returns null for a cell that was never
    // set, so this relies on the table putting an item in every cell, blank ones included.
    static QStringList row_texts(QTableWidget* t, int row) {
        QStringList texts;
        for (int c = 0; c < t->columnCount(); ++c) texts << t->item(row, c)->text();
        return texts;
    }
    // Finds a row by the full text of its first cell, so a test need not know the sort order. The
    // first match wins, and -1 means that no row matched.
    static int row_of(QTableWidget* t, const QString& first_cell) {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text() == first_cell) return r;
        return -1;
    }
};

// The texts come in menu order. A separator is an action as well and would add an entry, so
// comparing whole lists also pins the order and the absence of extras.
QStringList action_texts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    return texts;
}

}  // namespace

// ---------------------------------------------------------------- the supplier editor

TEST_F(SuppliersTest, NewSupplierWithTheUntouchedContactLineStoresNoContactAndNulls) {
    // Without a supplier id the dialog is in its adding mode, which the window title confirms.
    SupplierDialog d(conn);
    EXPECT_EQ(d.windowTitle(), QString("Add supplier"));
    // ASSERT rather than EXPECT, since the next line indexes the list and must not run on an empty
    // one.
    ASSERT_EQ(d.contact_rows().size(), 1u);
    EXPECT_TRUE(d.contact_rows()[0]->primary_button()->isChecked());
    EXPECT_TRUE(d.active_box()->isChecked());
    // An untouched number field shows words in place of a value. The two fields here are the ones
    // found as NULL in the saved row below, so "not set" is kept apart from a real 0.
    EXPECT_EQ(d.lead_field()->text(), QString("\u2014 use learned / default \u2014"));
    EXPECT_EQ(d.ship_field()->text(), QString("\u2014 use global default \u2014"));
    d.name_field()->setText("  Kestrel Bay  ");
    // accept() is called directly instead of running the dialog with exec(), so the save happens
    // in this call and the test goes on without an event loop.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);

    // The row is read through the connection from reopen() and not through conn, so the check does
    // not lean on the state of the connection the dialog wrote with.
    const auto other = db.reopen();
    const auto s = other->query_one("SELECT * FROM supplier");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text("name"), QString("Kestrel Bay"));
    EXPECT_TRUE(s->is_null("default_lead_days"));
    EXPECT_TRUE(s->is_null("ship_cost"));
    EXPECT_TRUE(s->is_null("handle"));
    EXPECT_TRUE(s->is_null("payment_note"));
    EXPECT_EQ(s->integer("active"), 1);
    // The blank contact line counts as no contact: it is dropped on saving instead of becoming an
    // empty row.
    EXPECT_EQ(other->scalar("SELECT COUNT(*) FROM supplier_contact")->as_integer(), 0);
}

TEST_F(SuppliersTest, NamelessSupplierIsRefusedAndNothingIsWritten) {
    SupplierDialog d(conn);
    // Spaces alone must count as no name, so the name has to be trimmed before it is tested for
    // being empty.
    d.name_field()->setText("   ");
    test::expect_unchanged(db, [&] {
        // The scripted answer has to be in place before accept(), because a message box waits for
        // a button and the test would hang on it.
        test::BoxAnswers boxes({"OK"});
        d.accept();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, QString("Name"));
        EXPECT_EQ(boxes.seen()[0].text, QString("Give the supplier a name."));
    });
}

TEST_F(SuppliersTest, ContactLinesKeepOnePrimaryAsLinesAreRemoved) {
    SupplierDialog d(conn);
    d.remove_contact(d.contact_rows()[0]);  // the only line: an empty primary one takes its place
    ASSERT_EQ(d.contact_rows().size(), 1u);
    EXPECT_TRUE(d.contact_rows()[0]->primary_button()->isChecked());
    // One line by the button and one by the call, after the one that is left: three lines, with
    // the mark still on the first.
    d.add_contact_button()->click();
    d.add_contact("Email", "b@example.com");
    ASSERT_EQ(d.contact_rows().size(), 3u);
    EXPECT_FALSE(d.contact_rows()[1]->primary_button()->isChecked());
    d.contact_rows()[1]->primary_button()->setChecked(true);  // one exclusive group
    EXPECT_FALSE(d.contact_rows()[0]->primary_button()->isChecked());
    d.remove_contact(d.contact_rows()[1]);
    ASSERT_EQ(d.contact_rows().size(), 2u);
    EXPECT_TRUE(d.contact_rows()[0]->primary_button()->isChecked());
    EXPECT_FALSE(d.contact_rows()[1]->primary_button()->isChecked());
}

TEST_F(SuppliersTest, EditingLoadsContactsInOrderAndSavesThemWithThePrimaryAsHandle) {
    const auto s = supplier("Northwind", {{"default_lead_days", 12}, {"ship_cost", 45.0}});
    // The primary contact is given second on purpose: it has to come first in the dialog, which
    // plain storage order would not produce.
    suppliers::set_contacts(conn, s, {{"Email", "ops@nw.example", "orders", false},
                                      {"Telegram", "@northwind", "", true}});
    SupplierDialog d(conn, nullptr, s);
    EXPECT_EQ(d.windowTitle(), QString("Edit supplier"));
    ASSERT_EQ(d.contact_rows().size(), 2u);
    EXPECT_EQ(d.contact_rows()[0]->value_field()->text(), QString("@northwind"));  // primary first
    EXPECT_TRUE(d.contact_rows()[0]->primary_button()->isChecked());
    EXPECT_EQ(d.contact_rows()[1]->label_field()->text(), QString("orders"));
    EXPECT_EQ(d.lead_field()->value(), 12);
    EXPECT_DOUBLE_EQ(d.ship_field()->value(), 45.0);
    d.contact_rows()[1]->primary_button()->setChecked(true);
    // Zero stands for "no lead time of its own". The stored 12 must be cleared to NULL by it, not
    // overwritten with 0.
    d.lead_field()->setValue(0);
    d.accept();
    const auto row = db.reopen()->query_one("SELECT * FROM supplier WHERE id = ?", {s});
    EXPECT_EQ(row->text("handle"), QString("ops@nw.example"));
    EXPECT_TRUE(row->is_null("default_lead_days"));
}

TEST_F(SuppliersTest, ContactsFailingAfterTheSupplierLeaveNothingAndSavingAgainSavesItOnce) {
    SupplierDialog d(conn);
    d.name_field()->setText("Kestrel Bay");
    d.contact_rows()[0]->value_field()->setText("@kestrel");
    // The fault strikes at the contact insert, when the supplier row has already been written.
    // Both belong to one transaction: the exception must come out of accept() and the supplier row
    // must be gone again.
    test::expect_throws_unchanged<test::InjectedFailure>(db, [&] {
        // The fault lives only as long as this object, so it ends with the lambda and the second
        // accept() below runs undisturbed.
        test::FailAt fail(conn, "INSERT INTO supplier_contact");
        d.accept();
    });
    EXPECT_NE(d.result(), QDialog::Accepted);
    // An id kept from the undone insert would name a row that does not exist, so it has to stay
    // empty after the failure.
    EXPECT_FALSE(d.saved_id());
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const auto other = db.reopen();
    // Exactly one supplier shows that the first attempt left no row behind and that the second one
    // inserted a new one.
    EXPECT_EQ(other->scalar("SELECT COUNT(*) FROM supplier")->as_integer(), 1);
    EXPECT_EQ(other->scalar("SELECT handle FROM supplier")->as_text(), QString("@kestrel"));
}

// ---------------------------------------------------------------- the offering editor

TEST(TierCells, EveryRowIsHandedOnWithTextThatIsNoNumberAsNaN) {
    // Pairs of minimum kits and cost per kit, as typed. Thousands commas, a dollar sign and outer
    // spaces are accepted, so "$2,000" becomes 2000. An empty cell becomes nullopt and unreadable
    // text such as "abc" or "$1x" becomes NaN, which lets the save tell "left blank" from "typed
    // wrongly".
    const std::vector<std::pair<QString, QString>> cells = {
        {"1,000", "$2,000"}, {"20", ""}, {"abc", "10"}, {"50", "$1x"}, {" 20 ", " 135.5 "}, {"", ""},
    };
    const auto entries = ui::detail::tiers_from_cells(cells);
    // Even the fully blank last row is kept. An entry's index therefore equals its table row,
    // which an error message naming the row depends on.
    ASSERT_EQ(entries.size(), cells.size());
    EXPECT_EQ(entries[0].min_kits, 1000.0);
    EXPECT_EQ(entries[0].cost_per_kit, 2000.0);
    EXPECT_EQ(entries[1].cost_per_kit, std::nullopt);
    // NaN is not equal to anything, itself included, so it needs isnan() instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*entries[2].min_kits));
    EXPECT_TRUE(std::isnan(*entries[3].cost_per_kit));
    EXPECT_EQ(entries[4].min_kits, 20.0);
    EXPECT_EQ(entries[4].cost_per_kit, 135.5);
    EXPECT_EQ(entries[5].min_kits, std::nullopt);
    EXPECT_EQ(entries[5].cost_per_kit, std::nullopt);
}

TEST_F(SuppliersTest, OfferingSavesItsFieldsAndTiersAndReopensThemInOrder) {
    // Inserted before Acetic but sorted after it, so the picker's first entry shows that it goes
    // by name and not by id.
    const auto p = product("BC10", "BPC 157");
    product("AA", "Acetic");
    const auto s = supplier("Kestrel Bay");
    OfferingDialog d(conn, s);
    EXPECT_EQ(d.windowTitle(), QString("Add offering"));
    EXPECT_EQ(d.product_picker()->currentText(), QString("Acetic  (AA)"));  // the first by name
    EXPECT_EQ(d.history_label()->text(), QString());
    EXPECT_EQ(d.kit_size_field()->value(), 10);
    // findData() compares variants, so the id is wrapped as the same qlonglong type that the
    // picker holds; std::int64_t is a plain long on some platforms and would be another type to
    // QVariant.
    d.product_picker()->setCurrentIndex(d.product_picker()->findData(QVariant::fromValue<qlonglong>(p)));
    // This text is no ready-made entry: the channel box takes free text, and the outer spaces are
    // removed on saving.
    d.channel_picker()->setCurrentText("  Moon Warehouse ");
    d.cost_field()->setValue(9.5);
    d.full_kit_field()->setValue(950);
    d.min_field()->setValue(2);
    // The breaks are entered out of order as 50, 1, 20. On reopening they are sorted by minimum,
    // and the one from 1 kit is not among them, which leaves 20 and 50.
    for (const auto& [min, cost] : std::vector<std::pair<QString, QString>>{{"50", "800"}, {"1", "90"}, {"20", "850"}}) {
        d.add_tier();
        // add_tier() appends, so the new row is the last one. setItem() hands the item over to the
        // table, which deletes it later.
        const int r = d.tier_table()->rowCount() - 1;
        d.tier_table()->setItem(r, 0, new QTableWidgetItem(min));
        d.tier_table()->setItem(r, 1, new QTableWidgetItem(cost));
    }
    d.accept();
    ASSERT_TRUE(d.saved_id());
    const auto row = db.reopen()->query_one("SELECT * FROM supplier_product WHERE id = ?", {*d.saved_id()});
    EXPECT_EQ(row->text("channel"), QString("Moon Warehouse"));
    EXPECT_TRUE(row->is_null("their_code"));
    EXPECT_TRUE(row->is_null("lead_days"));
    // A cost left untouched is stored as 0, unlike the lead time and their code, which become
    // NULL.
    EXPECT_DOUBLE_EQ(row->real("cost_half_kit"), 0.0);

    OfferingDialog again(conn, s, nullptr, *d.saved_id());
    EXPECT_EQ(again.windowTitle(), QString("Edit offering"));
    EXPECT_EQ(again.product_picker()->currentText(), QString("BPC 157  (BC10)"));
    ASSERT_EQ(again.tier_table()->rowCount(), 2);
    EXPECT_EQ(again.tier_table()->item(0, 0)->text(), QString("20"));
    EXPECT_EQ(again.tier_table()->item(1, 0)->text(), QString("50"));
    EXPECT_EQ(again.tier_table()->item(1, 1)->text(), QString("800"));
    EXPECT_EQ(again.history_label()->text(), QString("No price changes recorded yet \u2014 stable so far."));

    // Changes the full-kit price from 950 to 900; saving that records one price change for this
    // offering. A third dialog is opened to read the history as a newly opened editor shows it.
    again.full_kit_field()->setValue(900);
    again.accept();
    OfferingDialog third(conn, s, nullptr, *d.saved_id());
    // The day is taken from SQLite, whose date('now') is in UTC; the local date from Qt can differ
    // from it around midnight.
    const QString today = conn.scalar("SELECT date('now')")->as_text().value();
    EXPECT_EQ(third.history_label()->text(),
              QString("Base price changed 1\u00d7 on this channel \u2014 most recently $950 \u2192 $900 (%1).").arg(today));
}

TEST_F(SuppliersTest, ABulkRowThatIsNoNumberIsShownWithASentenceAndNothingIsSaved) {
    const auto p = product("BC10", "BPC 157");
    const auto s = supplier("Kestrel Bay");
    // One wrong bulk row and the sentence it must produce.
    struct Case {
        const char* min;
        const char* cost;
        const char* sentence;
    };
    // The first cost is the digit 8 followed by two letters O, so it is no number. "-800" does
    // read as a number and fails a separate check. "fifty" does the same for the other column.
    const Case cases[] = {
        {"50", "8OO", "Row 2: the cost per kit is not a number."},
        {"50", "-800", "Row 2: the cost per kit cannot be negative."},
        {"fifty", "800", "Row 2: the minimum number of kits is not a number."},
    };
    for (const Case& k : cases) {
        // Adds the expected sentence to a failure's output, so it is clear which of the cases went
        // wrong.
        SCOPED_TRACE(k.sentence);
        OfferingDialog d(conn, s);
        // The dialog has to be shown, otherwise the later check that it is still visible could not
        // hold.
        d.show();
        d.product_picker()->setCurrentIndex(d.product_picker()->findData(QVariant::fromValue<qlonglong>(p)));
        d.full_kit_field()->setValue(950);
        // The first row is valid in each case, so the "Row 2" in the sentence must come from the
        // position of the bad row: index 1, counted from one for the reader.
        for (const auto& [min, cost] : std::vector<std::pair<QString, QString>>{{"20", "850"}, {k.min, k.cost}}) {
            d.add_tier();
            const int r = d.tier_table()->rowCount() - 1;
            d.tier_table()->setItem(r, 0, new QTableWidgetItem(min));
            d.tier_table()->setItem(r, 1, new QTableWidgetItem(cost));
        }
        // Clicks the real OK button, so the handling wrapped around the save is exercised too. The
        // click returns while the error box still exists as a child of the dialog, so it is looked
        // up afterwards by its object name and needs no scripted answer.
        test::expect_unchanged(db, [&] { d.buttons()->button(QDialogButtonBox::Ok)->click(); });
        auto* box = d.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), k.sentence);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.saved_id());
        ASSERT_EQ(d.tier_table()->rowCount(), 2);  // the row stays, as typed, and is the one selected
        EXPECT_EQ(d.tier_table()->item(1, 1)->text(), QString(k.cost));
        EXPECT_EQ(d.tier_table()->currentRow(), 1);
    }
}

TEST_F(SuppliersTest, EmptyTablesSayWhatWouldBeListedAndHowToAddTheFirst) {
    SuppliersView page(conn);
    page.resize(1000, 700);
    page.show();
    page.refresh();
    // Returns the hint shown over an empty table, or a marker that makes a failure readable.
    // isVisible() is true only when the parents are shown as well, which is why the page and the
    // dialogs are shown first.
    const auto note = [](QTableWidget* t) {
        auto* label = t->findChild<QLabel*>("empty_text");
        return label && label->isVisible() ? label->text() : QString("<none shown>");
    };
    EXPECT_EQ(note(page.suppliers_table()), "No suppliers yet. Add the first one with Add Supplier.");
    EXPECT_EQ(note(page.offerings_table()), "Select a supplier above to see its offerings.");
    const auto s = supplier("Kestrel Bay");
    // The supplier was added behind the page's back, so it appears only after a refresh. Selecting
    // it then changes the hint from "select a supplier" to "no offerings yet".
    page.refresh();
    page.suppliers_table()->selectRow(0);
    EXPECT_EQ(note(page.offerings_table()),
              "No offerings from this supplier yet. Add one with Add Offering or Import Price List\u2026.");
    const auto p = product("BC10", "BPC 157");
    OfferingDialog d(conn, s);
    d.show();
    EXPECT_EQ(note(d.tier_table()), "No bulk breaks. Add one with Add Tier.");
    CompareDialog compare(conn, nullptr, p);
    compare.show();
    EXPECT_EQ(note(compare.findChild<QTableWidget*>()),
              "No active offerings of this product yet. Add one on the Suppliers page with Add Offering.");
}

TEST_F(SuppliersTest, OfferingOfAnInactiveProductKeepsThatProduct) {
    const auto retired = product("OLD", "Retired", false);
    // An active product gives the picker something else to fall back on; without it, a lost
    // selection could go unnoticed.
    product("NEW", "Current");
    const auto s = supplier("Kestrel Bay");
    const auto o = offering(s, retired, {{"cost_per_vial", 4.0}});
    OfferingDialog d(conn, s, nullptr, o);
    EXPECT_EQ(d.product_picker()->currentText(), QString("Retired  (OLD) \u2014 inactive"));
    // Saved without touching anything: the offering must still point to the inactive product and
    // not slide over to "Current".
    d.accept();
    EXPECT_EQ(conn.scalar("SELECT product_id FROM supplier_product WHERE id = ?", {o})->as_integer(), retired);
}

TEST_F(SuppliersTest, OfferingWithoutAnyProductIsRefused) {
    const auto s = supplier("Kestrel Bay");
    OfferingDialog d(conn, s);
    test::expect_unchanged(db, [&] {
        test::BoxAnswers boxes({"OK"});
        d.accept();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, QString("Add a product first, then offer it."));
    });
}

// ---------------------------------------------------------------- the page

TEST_F(SuppliersTest, SupplierRowsShowContactLeadShipAndInactiveOnesLastInGrey) {
    // Alder, Birch and Cedar are active and sort by name. Aaron would come first by name but is
    // inactive, so he goes to the bottom.
    const auto a = supplier("Alder", {{"default_lead_days", 12}, {"ship_cost", 1250.0}});
    // Three contacts: the primary one is shown with its kind, the other two only as "(+2)".
    suppliers::set_contacts(conn, a, {{"Telegram", "@alder", "", true}, {"Email", "a@x.example", "", false}, {"Signal", "+1", "", false}});
    // A handle without contact rows is still shown, just without a kind in front of it.
    const auto b = supplier("Birch", {{"handle", "@birch_old"}});
    // A stored 0 for lead time or shipping reads as not set, so both cells show the dash instead
    // of "0d" or "$0".
    supplier("Cedar", {{"default_lead_days", 0}, {"ship_cost", 0.0}});
    const auto z = supplier("Aaron", {{"active", 0}});
    const auto p = product("P", "Prod");
    // One inactive and one active offering of the same product. Both are counted, hence the "2" in
    // Aaron's row.
    offering(z, p, {{"active", 0}});
    offering(z, p);
    (void)b;

    SuppliersView page(conn);
    page.refresh();
    QTableWidget* t = page.suppliers_table();
    ASSERT_EQ(t->rowCount(), 4);
    EXPECT_EQ(row_texts(t, 0), (QStringList{"Alder", "Telegram \u00b7 @alder  (+2)", "12d", "$1,250", "0", "yes"}));
    EXPECT_EQ(row_texts(t, 1), (QStringList{"Birch", "@birch_old", DASH, DASH, "0", "yes"}));
    EXPECT_EQ(row_texts(t, 2), (QStringList{"Cedar", DASH, DASH, DASH, "0", "yes"}));
    EXPECT_EQ(row_texts(t, 3), (QStringList{"Aaron", DASH, DASH, DASH, "2", "no"}));
    // The grey has to cover the whole row and not just the name, so it is checked cell by cell
    // against an active row.
    for (int c = 0; c < t->columnCount(); ++c) {
        EXPECT_EQ(t->item(3, c)->foreground().color(), QColor(ui::DISABLED_INK));
        EXPECT_NE(t->item(0, c)->foreground().color(), QColor(ui::DISABLED_INK));
    }
}

TEST_F(SuppliersTest, SelectingASupplierListsItsOfferings) {
    // The markup in the name is there on purpose: the header must show it literally, which the
    // check for Qt::PlainText below pins.
    const auto s = supplier("Kestrel <b>Bay</b>");
    const auto a = product("BC10", "BPC 157"), b = product("TB5", "TB500");
    const auto o1 = offering(s, a, {{"channel", "US Warehouse"}, {"their_code", "K-BPC"}, {"cost_per_vial", 1234.5},
                                    {"purity", "99%"}, {"min_kits", 5}, {"preferred", 1}});
    offering(s, b, {{"cost_full_kit", 80.0}, {"active", 0}});
    // The breaks are handed over as 50, 20 and must be listed ascending, as "20+, 50+".
    suppliers::set_offering_tiers(conn, o1, {{50.0, 700.0}, {20.0, 800.0}});
    conn.exec("INSERT INTO supplier_price_change (offering_id, prev_cost, new_cost) VALUES (?, 1, 2), (?, 2, 3)",
              {o1, o1});
    conn.commit();
    // Two deliveries on the channel, after 8 and 14 days, and one without a channel after 30. The
    // US Warehouse offering uses only the first two, giving 8 to 14 days (n2); the offering
    // without a channel uses all three, giving 8 to 30 (n3).
    received(s, "US Warehouse", 8);
    received(s, "US Warehouse", 14);
    received(s, std::nullopt, 30);

    SuppliersView page(conn);
    page.refresh();
    // Until a supplier is selected there is nothing to add an offering to or import a list for, so
    // both buttons are off.
    EXPECT_EQ(page.offerings_header()->text(), QString("Offerings \u2014 select a supplier above"));
    EXPECT_FALSE(page.add_offering_button()->isEnabled());
    EXPECT_FALSE(page.import_button()->isEnabled());
    EXPECT_EQ(page.offerings_table()->rowCount(), 0);

    page.suppliers_table()->selectRow(0);
    EXPECT_EQ(page.selected_supplier(), s);
    EXPECT_TRUE(page.add_offering_button()->isEnabled());
    EXPECT_TRUE(page.import_button()->isEnabled());
    EXPECT_EQ(page.offerings_header()->text(), QString("Offerings \u2014 Kestrel <b>Bay</b>"));
    EXPECT_EQ(page.offerings_header()->textFormat(), Qt::PlainText);
    QTableWidget* t = page.offerings_table();
    ASSERT_EQ(t->rowCount(), 2);
    // The cost column shows the cost per vial only. TB500 has just a full-kit price, so its cell
    // below is a dash and not a value worked out from the kit.
    EXPECT_EQ(row_texts(t, 0), (QStringList{"BPC 157 (BC10)", "US Warehouse", "K-BPC", "$1,234.50", "2\u00d7",
                                            "20+, 50+", "99%", "8\u201314d  (n2)", "5", "\u2605"}));
    // Without a channel: the range over every received order of the supplier.
    EXPECT_EQ(row_texts(t, 1), (QStringList{"TB500 (TB5)", DASH, DASH, DASH, DASH, DASH, DASH, "8\u201330d  (n3)",
                                            DASH, ""}));
    EXPECT_EQ(t->item(1, 0)->foreground().color(), QColor(ui::DISABLED_INK));

    page.refresh();  // the selection is remembered
    EXPECT_EQ(page.selected_supplier(), s);
    EXPECT_EQ(t->rowCount(), 2);
    // The menu comes in a smart pointer that lives until the end of this statement, long enough
    // for the texts to be read.
    EXPECT_EQ(action_texts(page.supplier_menu(0).get()), (QStringList{"Edit\u2026", "Delete supplier\u2026"}));
    EXPECT_EQ(action_texts(page.offering_menu(0).get()), (QStringList{"Edit\u2026", "Delete offering\u2026"}));
}

TEST_F(SuppliersTest, ShiftF10AndTheMenuKeyOpenTheRowMenuOfTheCurrentRowInBothTables) {
    const auto kestrel = supplier("Kestrel");
    // With Kestrel this makes six suppliers, and Kestrel gets six offerings, so both tables have
    // rows 0 to 5 and the same checks fit both.
    for (const char* name : {"Alder", "Birch", "Cedar", "Dogwood", "Elm"}) supplier(name);
    for (const char* code : {"A1", "B2", "C3", "D4", "E5", "F6"}) offering(kestrel, product(code, code));
    SuppliersView page(conn);
    page.resize(1000, 900);
    page.show();
    page.refresh();

    struct Case {
        QTableWidget* table;
        QStringList offered;
    };
    const Case cases[] = {
        {page.suppliers_table(), {"Edit\u2026", "Delete supplier\u2026"}},
        {page.offerings_table(), {"Edit\u2026", "Delete offering\u2026"}},
    };
    for (const Case& c : cases) {
        // A pick in the suppliers' table lists that supplier's offerings: Kestrel's again.
        page.suppliers_table()->selectRow(row_of(page.suppliers_table(), "Kestrel"));
        ASSERT_EQ(c.table->rowCount(), 6);
        // The first and last rows: at most one of them lies under the table's centre.
        EXPECT_EQ(test::keyboard_row_menu_misses(c.table, {0, 5}, c.offered).join("; ").toStdString(), "");
    }
}

TEST_F(SuppliersTest, DeletingTheSelectedSupplierForgetsItAndARefusedDeleteKeepsEverything) {
    const auto p = product("BC10", "BPC 157");
    const auto kept = supplier("Alder"), gone = supplier("Birch");
    offering(kept, p);
    offering(gone, p);
    // The lab result names Alder, and that is what makes the deletion of Alder fail while Birch
    // can go.
    coa::upsert_coa(conn, {.product_id = p, .supplier_id = kept, .batch_lot = "L1"});

    SuppliersView page(conn);
    page.refresh();
    page.suppliers_table()->selectRow(0);  // Alder
    test::expect_unchanged(db, [&] {
        // Two boxes in this order: the question, answered with Yes, and then the warning that the
        // delete was refused.
        test::BoxAnswers boxes({"Yes", "OK"});
        page.delete_supplier(0);
        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[0].title, QString("Delete supplier"));
        EXPECT_EQ(boxes.seen()[0].text,
                  QString("Delete \u201cAlder\u201d and its offerings? Orders keep their reference. This can't be undone."));
        // No is the default, so pressing Enter by reflex does not delete anything.
        EXPECT_EQ(boxes.seen()[0].default_button, QString("No"));
        EXPECT_EQ(boxes.seen()[1].icon, QMessageBox::Warning);
        EXPECT_TRUE(boxes.seen()[1].text.contains("named by a lab result")) << boxes.seen()[1].text.toStdString();
    });
    EXPECT_EQ(page.suppliers_table()->rowCount(), 2);

    page.suppliers_table()->selectRow(1);  // Birch
    {
        // Only the question is expected this time, as nothing refers to Birch except its own
        // offering, which goes with it.
        test::BoxAnswers boxes({"Yes"});
        page.delete_supplier(1);
    }
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM supplier_product WHERE supplier_id = ?", {gone})->as_integer(), 0);
    EXPECT_EQ(page.suppliers_table()->rowCount(), 1);
    // The remembered id belongs to a deleted row. It must be dropped, and the lower half must
    // return to the state it has with no selection.
    EXPECT_EQ(page.selected_supplier(), std::nullopt);
    EXPECT_EQ(page.offerings_header()->text(), QString("Offerings \u2014 select a supplier above"));
    EXPECT_EQ(page.offerings_table()->rowCount(), 0);
    EXPECT_FALSE(page.add_offering_button()->isEnabled());
}

TEST_F(SuppliersTest, AddOfferingAndCompareNeedAnActiveProduct) {
    product("OLD", "Retired", false);
    supplier("Alder");
    SuppliersView page(conn);
    page.refresh();
    // A supplier is selected first, so the refusal can only be about the missing product. The
    // retired product does not count as one.
    page.suppliers_table()->selectRow(0);
    test::BoxAnswers boxes({"OK", "OK"});
    page.add_offering();
    page.compare();
    ASSERT_EQ(boxes.seen().size(), 2u);
    for (const auto& box : boxes.seen()) {
        EXPECT_EQ(box.title, QString("No products"));
        EXPECT_EQ(box.text, QString("Add a product first (Setup \u2192 Products)."));
    }
}

// ---------------------------------------------------------------- the comparison

TEST_F(SuppliersTest, ComparisonMarksTheBestOfEachColumnAndRecommends) {
    const auto p = product("BC10", "BPC 157");
    product("AA", "Acetic");
    const auto a = supplier("Alder"), b = supplier("Birch", {{"ship_cost", 100.0}});
    // Alder: one kit of 10 at $100, landed $10. Birch: five kits of 10 at $90 plus $100, landed $11.
    const auto oa = offering(a, p, {{"cost_per_vial", 10.0}, {"cost_full_kit", 100.0}, {"kit_size", 10},
                                    {"min_kits", 1}, {"purity", "99%"}});
    const auto ob = offering(b, p, {{"cost_per_vial", 9.0}, {"cost_full_kit", 90.0}, {"kit_size", 10}, {"min_kits", 5},
                                    {"channel", "US Warehouse"}});
    // Alder's offering states 99% itself, and that is shown rather than the 98% of the lab result.
    // Birch's offering states none, so the lab result's 99.5% fills in. A result with a lot reads
    // "batch L-42", one without reads "on file".
    coa::upsert_coa(conn, {.product_id = p, .supplier_id = a, .batch_lot = "L-42", .purity = "98%"});
    coa::upsert_coa(conn, {.product_id = p, .supplier_id = b, .purity = "99.5%"});
    received(a, std::nullopt, 10);
    received(b, "US Warehouse", 20);
    received(b, "US Warehouse", 24);

    CompareDialog d(conn, nullptr, p);
    EXPECT_EQ(d.windowTitle(), QString("Compare suppliers"));
    EXPECT_EQ(d.product_picker()->currentText(), QString("BPC 157  (BC10)"));
    QTableWidget* t = d.comparison_table();
    ASSERT_EQ(t->rowCount(), 2);  // cheapest cost per vial first
    EXPECT_EQ(row_texts(t, 0), (QStringList{"Birch \u00b7 US Warehouse", "$9.00", "$11.00", "99.5%", "20\u201324d", "5",
                                            "on file", "purest"}));
    EXPECT_EQ(row_texts(t, 1),
              (QStringList{"Alder", "$10.00", "$10.00", "99%", "10d", "1", "batch L-42", "cheapest, fastest"}));
    // A cell counts as marked only when both its fill and its text colour are the ones for the
    // best value.
    const auto best = [&](int row, int col) {
        return t->item(row, col)->background().color() == QColor(ui::BEST_FILL) &&
               t->item(row, col)->foreground().color() == QColor(ui::BEST_INK);
    };
    // Birch is cheaper per vial, but its landed cost is (5 × 90 + 100) / 50 = $11 against 100 / 10
    // = $10 for Alder. The mark follows the landed cost, not the order of the rows.
    EXPECT_TRUE(best(1, CompareDialog::LANDED));
    EXPECT_TRUE(best(0, CompareDialog::PURITY));
    EXPECT_TRUE(best(1, CompareDialog::LEAD));
    EXPECT_FALSE(best(0, CompareDialog::LANDED));
    EXPECT_FALSE(best(1, CompareDialog::PURITY));
    EXPECT_EQ(d.recommendation_label()->text(), QString("Recommended: order from Alder (cheapest landed)."));

    conn.exec("UPDATE supplier_product SET preferred = 1 WHERE id = ?", {ob});
    conn.commit();
    // The preference was set directly in the database, so the dialog has to load the product again
    // to notice it.
    d.show_product();
    EXPECT_EQ(t->item(0, CompareDialog::SUPPLIER)->text(), QString("\u2605 Birch \u00b7 US Warehouse"));
    EXPECT_EQ(t->item(0, CompareDialog::BEST_FOR)->text(), QString("preferred, purest"));
    // A preferred offering goes ahead of the cheapest landed one, even though Alder is still $1
    // cheaper per vial.
    EXPECT_EQ(d.recommendation_label()->text(),
              QString("Recommended: order from Birch \u00b7 US Warehouse (preferred)."));

    // Switching to a product without offerings must clear the old rows and the old recommendation.
    d.product_picker()->setCurrentIndex(d.product_picker()->findText("Acetic  (AA)"));
    EXPECT_EQ(t->rowCount(), 0);
    EXPECT_EQ(d.recommendation_label()->text(), QString("No active offerings for this product yet."));
    (void)oa;
}

TEST_F(SuppliersTest, ComparisonTiesGoToTheSupplierFirstByNameAndUnpricedOfferingsAreFirstListed) {
    const auto p = product("BC10", "BPC 157");
    // Zed is inserted first, so a tie settled by id would pick Zed. Ash being recommended shows
    // that the name decides.
    const auto zed = supplier("Zed"), ash = supplier("Ash");
    offering(zed, p, {{"cost_per_vial", 10.0}, {"cost_full_kit", 100.0}});
    offering(ash, p, {{"cost_per_vial", 10.0}, {"cost_full_kit", 100.0}});
    const auto q = product("TB5", "TB500");
    offering(zed, q);  // no price at all: no landed cost anywhere
    CompareDialog d(conn, nullptr, p);
    // Equal costs share the mark: neither of the two loses "cheapest" to the other.
    EXPECT_EQ(d.comparison_table()->item(0, CompareDialog::BEST_FOR)->text(), QString("cheapest"));
    EXPECT_EQ(d.comparison_table()->item(1, CompareDialog::BEST_FOR)->text(), QString("cheapest"));
    EXPECT_EQ(d.recommendation_label()->text(), QString("Recommended: order from Ash (cheapest landed)."));

    d.product_picker()->setCurrentIndex(d.product_picker()->findText("TB500  (TB5)"));
    // With no landed cost to compare and nothing preferred, the recommendation falls back to the
    // first row and says so.
    EXPECT_EQ(d.recommendation_label()->text(), QString("Recommended: order from Zed (first listed)."));
}

}  // namespace suppliers_page_tests
