// The Lab Results page and the certificate dialog, as real widgets over a real database.
#include "app/stock/coa.h"
#include "app/ui/dialogs/sourcing/coa_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/sourcing/lab_results_view.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace lab_results_tests {

using namespace cw;
using ui::CoaDialog;
using ui::LabResultsView;

namespace {

// Every test runs on a new instance, so each starts from its own temporary database holding no
// rows but the ones it inserts. The helpers write parent rows with plain SQL and hand back their
// ids, which the tests then pass to coa::upsert_coa or to the dialog.
class LabResultsTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Bound from db, so db has to stay declared above it: members are initialised in declaration
    // order.
    db::Connection& conn = db.conn();

    // The id comes from last_insert_rowid(), which SQLite keeps per connection, so it must be read
    // on the connection that did the insert and before another insert. The commit in between does
    // not change it.
    std::int64_t product(const QString& code, const QString& name, bool active = true) {
        conn.exec("INSERT INTO product (code, name, active) VALUES (?, ?, ?)", {code, name, active ? 1 : 0});
        conn.commit();
        return conn.scalar("SELECT last_insert_rowid()")->as_integer().value();
    }
    std::int64_t supplier(const QString& name, bool active = true) {
        conn.exec("INSERT INTO supplier (name, active) VALUES (?, ?)", {name, active ? 1 : 0});
        conn.commit();
        return conn.scalar("SELECT last_insert_rowid()")->as_integer().value();
    }
    // Only the ordered date is set; the other columns take the schema's defaults.
    std::int64_t order(const QString& ordered_date) {
        conn.exec("INSERT INTO purchase_order (ordered_date) VALUES (?)", {ordered_date});
        conn.commit();
        return conn.scalar("SELECT last_insert_rowid()")->as_integer().value();
    }

    // Reads the cells from top to bottom, so comparing the list also checks the row order. An
    // unset cell would give a null item here, so the page has to fill every cell of the column.
    static QStringList column(QTableWidget* t, int col) {
        QStringList texts;
        for (int r = 0; r < t->rowCount(); ++r) texts << t->item(r, col)->text();
        return texts;
    }
};

// The match is on the exact text, including the single ellipsis character in labels such as Edit.
// The action belongs to the menu, so callers use it within the same expression that holds the menu
// returned by row_menu().
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

// The three results fall in March, April and May, with the undated one placed by its recording
// time. The page lists the inactive result, while the two coa queries at the end leave it out.
TEST_F(LabResultsTest, ListsNewestFirstWithInactiveResultsGreyed) {
    const auto p = product("BPC-10", "Bepro 10mg");
    // Dated results sort by their test date; the undated one by when it was recorded (today).
    const auto march = coa::upsert_coa(conn, {.product_id = p, .batch_lot = "M", .test_date = "2026-03-01"});
    const auto undated = coa::upsert_coa(conn, {.product_id = p, .batch_lot = "U"});
    const auto may = coa::upsert_coa(conn, {.product_id = p, .batch_lot = "I", .test_date = "2026-05-01", .active = false});
    // Pins the recording time between the two test dates. Left at the time of insertion, the place
    // of U in the list would depend on the day the test runs.
    conn.exec("UPDATE coa SET created_at = '2026-04-01 09:00:00' WHERE id = ?", {undated});
    conn.commit();

    LabResultsView page(conn);
    page.refresh();
    QTableWidget* t = page.results_table();
    EXPECT_EQ(column(t, 2), (QStringList{"I", "U", "M"}));
    // The undated row sorts by its recording time but shows a dash, so that time is not passed off
    // as a test date.
    EXPECT_EQ(column(t, 5), (QStringList{"2026-05-01", "\u2014", "2026-03-01"}));
    // Row 0 is the inactive result and row 1 an active one. Checking each column makes sure the
    // grey covers the whole row and does not spill into the next.
    for (int col = 0; col < t->columnCount(); ++col) {
        EXPECT_EQ(t->item(0, col)->foreground().color(), QColor(ui::DISABLED_INK)) << col;
        EXPECT_NE(t->item(1, col)->foreground().color(), QColor(ui::DISABLED_INK)) << col;
    }

    std::vector<std::int64_t> active_ids;
    // Called without further arguments, list_coas skips the inactive result and keeps the same
    // order: April before March.
    for (const auto& c : coa::list_coas(conn)) active_ids.push_back(c.id);
    EXPECT_EQ(active_ids, (std::vector<std::int64_t>{undated, march}));
    // May has the latest date but is inactive, so the latest result is the one recorded on 1
    // April.
    EXPECT_EQ(coa::latest_coa(conn, p)->id, undated);
    (void)may;
}

// The first four rows cover each combination of link and file, and the fifth has no links to other
// records, so every column is seen both filled and as a dash.
TEST_F(LabResultsTest, FillsEveryColumnAndNamesTheDocumentsStored) {
    const auto p = product("TB-5", "Tebo 5mg");
    const auto s = supplier("Northwind Labs");
    const auto o = order("2026-02-01");
    struct Case {
        std::optional<QString> url, path;
        QString doc;
    };
    const Case cases[] = {
        {"https://verify.example/abc", "/docs/abc.pdf", "link + file"},
        {"https://verify.example/abc", std::nullopt, "link"},
        {std::nullopt, "/docs/abc.pdf", "file"},
        {std::nullopt, std::nullopt, "\u2014"},
    };
    for (const Case& c : cases) {
        // The expected document text doubles as the batch, so the batch column tells which case a
        // row came from.
        coa::upsert_coa(conn, {.product_id = p, .supplier_id = s, .order_id = o, .batch_lot = c.doc,
                               .test_date = "2026-02-10", .purity = "99.2%", .lab = "Janoshik",
                               .doc_url = c.url, .doc_path = c.path});
    }
    // The earlier test date puts this row last, at index 4. Storing a result without a product
    // works here; it is the dialog that insists on one.
    coa::upsert_coa(conn, {.test_date = "2026-01-01"});  // no product, supplier or order

    LabResultsView page(conn);
    page.refresh();
    QTableWidget* t = page.results_table();
    ASSERT_EQ(t->rowCount(), 5);
    // Same test date: the higher id first, so the cases list in reverse.
    for (int i = 0; i < 4; ++i) {
        // Case 0 has the lowest id and so lands in row 3, while case 3 lands in row 0.
        const int row = 3 - i;
        EXPECT_EQ(t->item(row, 7)->text(), cases[i].doc) << i;
        EXPECT_EQ(t->item(row, 2)->text(), cases[i].doc) << i;
    }
    const QStringList first = {"Tebo 5mg (TB-5)", "Northwind Labs", "link + file"};
    EXPECT_EQ(t->item(3, 0)->text(), first[0]);
    EXPECT_EQ(t->item(3, 1)->text(), first[1]);
    EXPECT_EQ(t->item(3, 3)->text(), "99.2%");
    EXPECT_EQ(t->item(3, 4)->text(), "Janoshik");
    EXPECT_EQ(t->item(3, 6)->text(), QString("#%1").arg(o));
    // Column 5 is left out because it holds this row's test date.
    for (int col : {0, 1, 2, 3, 4, 6, 7}) EXPECT_EQ(t->item(4, col)->text(), "\u2014") << col;

    // The row menu opens the document only when a file is stored.
    EXPECT_TRUE(action(page.row_menu(3).get(), "Open document")->isEnabled());
    // Row 2 is case 1, which has a link but no file, so a link alone does not enable the action.
    EXPECT_FALSE(action(page.row_menu(2).get(), "Open document")->isEnabled());
    EXPECT_NE(action(page.row_menu(2).get(), "Edit\u2026"), nullptr);
}

// The one product in the database is inactive, which counts as having none to choose from.
TEST_F(LabResultsTest, AddingWithoutAnActiveProductOnlyExplains) {
    product("OLD-1", "Retired", /*active=*/false);
    LabResultsView page(conn);
    page.refresh();
    // The answer is set up before the call that opens the box, as in the other tests that expect
    // one.
    test::BoxAnswers boxes({"OK"});
    page.add_result();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.seen()[0].title, "No products");
    EXPECT_EQ(boxes.seen()[0].text, "Add a product first (Setup \u2192 Products).");
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM coa")->as_integer(), 0);
}

TEST_F(LabResultsTest, SavingWithoutAProductIsRefusedAndTheDialogStaysOpen) {
    product("BPC-10", "Bepro 10mg");
    CoaDialog dialog(conn);
    EXPECT_EQ(dialog.windowTitle(), "Add lab result");
    // Nothing is preselected even though a product exists, so a result cannot land on the first
    // product by oversight.
    EXPECT_EQ(dialog.product_picker()->currentIndex(), -1);
    EXPECT_TRUE(dialog.active_box()->isChecked());
    // Without being shown, the dialog would report itself invisible whatever accept() did, and the
    // visibility check below would prove nothing.
    dialog.show();
    test::BoxAnswers boxes({"OK"});
    dialog.accept();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen()[0].title, "Product");
    EXPECT_EQ(boxes.seen()[0].text, "Pick the product this result is for.");
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is also the value a dialog starts with, so this shows that accept() stopped before
    // setting a result.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM coa")->as_integer(), 0);
}

TEST_F(LabResultsTest, AddingSavesTrimmedTextsAndBlanksAsNull) {
    const auto p = product("BPC-10", "Bepro 10mg");
    const auto s = supplier("Northwind Labs");
    const auto o = order("2026-02-01");
    // No id in the third argument means a new result. The map presets the pickers by column name,
    // so the test need not operate them.
    CoaDialog dialog(conn, nullptr, std::nullopt, {{"product_id", p}, {"supplier_id", s}, {"order_id", o}});
    EXPECT_EQ(dialog.product_picker()->currentText(), "Bepro 10mg  (BPC-10)");
    EXPECT_EQ(dialog.order_picker()->currentText(), QString("#%1 \u00b7 2026-02-01").arg(o));
    dialog.batch_field()->setText("  L-2291 ");
    // Spaces alone trim down to nothing, which is stored as null and not as an empty string.
    dialog.purity_field()->setText("   ");
    dialog.set_document("/docs/L-2291.pdf");
    // The label shows just the file name, while the full path is what gets saved, as checked
    // further down.
    EXPECT_EQ(dialog.document_label()->text(), "L-2291.pdf");
    dialog.accept();
    const auto saved = coa::get_coa(conn, dialog.saved_id().value());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->product_id, p);
    EXPECT_EQ(saved->supplier_id, s);
    EXPECT_EQ(saved->order_id, o);
    EXPECT_EQ(saved->batch_lot, QString("L-2291"));
    EXPECT_EQ(saved->purity, std::nullopt);
    EXPECT_EQ(saved->test_date, std::nullopt);
    EXPECT_EQ(saved->doc_path, QString("/docs/L-2291.pdf"));
    EXPECT_TRUE(saved->active);
}

// Each case breaks one field and leaves the rest acceptable, so the message can be traced to that
// field. The text is compared whole, including the rejected input it repeats.
TEST_F(LabResultsTest, AnImpossibleTestDateOrALinkThatIsNoWebAddressIsRefusedAndNothingIsSaved) {
    const auto p = product("BPC-10", "Bepro 10mg");
    struct Case {
        const char* typed_date;  // over the empty field, else none
        const char* link;
        const char* sentence;
    };
    // 2024 is a leap year, yet February still ends on the 29th, so the 30th is impossible. The two
    // links are well formed but use schemes other than http and https.
    const Case cases[] = {
        {"20240230", "", "The test date '20240230' is not a day written as YYYY-MM-DD; the lab result was not saved."},
        {nullptr, "javascript:alert(1)",
         "The verification link 'javascript:alert(1)' is not a web address (http or https); the lab result was not "
         "saved."},
        {nullptr, "file:///home/op/coa.pdf",
         "The verification link 'file:///home/op/coa.pdf' is not a web address (http or https); the lab result was "
         "not saved."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sentence);
        CoaDialog dialog(conn, nullptr, std::nullopt, {{"product_id", p}});
        dialog.show();
        if (k.typed_date) {
            dialog.test_date_field()->setFocus();
            // Real key presses go through the field's own input handling, which setText() would
            // bypass.
            QTest::keyClicks(dialog.test_date_field(), k.typed_date);
            dialog.link_field()->setFocus();  // leaving the field does not lose what was typed
            QApplication::processEvents();
        }
        dialog.link_field()->setText(k.link);
        test::expect_unchanged(db, [&] { dialog.buttons()->button(QDialogButtonBox::Ok)->click(); });
        // This refusal appears as a message box that is a child of the dialog and still exists
        // after the click returns, so it is found by name and needs no prepared answer.
        auto* box = dialog.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), k.sentence);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.saved_id());
    }
}

TEST_F(LabResultsTest, AnEmptyListSaysHowToRecordTheFirstResult) {
    LabResultsView page(conn);
    page.resize(900, 600);
    // A child widget counts as visible only when its parents are shown too, so the page must be on
    // screen before the note is checked.
    page.show();
    page.refresh();
    auto* note = page.results_table()->findChild<QLabel*>("empty_text");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "No lab results yet. Record the first one with Add Lab Result.");
}

// Product and supplier are inactive and the order is very old. The dialog must still show all
// three, since a picker left without its entry would lose the stored id on saving.
TEST_F(LabResultsTest, AStoredLinkThePickersNoLongerListSurvivesAnEdit) {
    const auto p = product("OLD-1", "Retired blend", /*active=*/false);
    product("BPC-10", "Bepro 10mg");
    const auto s = supplier("Gone Quiet Ltd", /*active=*/false);
    supplier("Northwind Labs");
    const auto old = order("2020-01-01");
    // These 200 newer orders push the old one out of the range the picker normally offers.
    for (int i = 0; i < 200; ++i) order("2026-01-01");
    const auto id = coa::upsert_coa(conn, {.product_id = p, .supplier_id = s, .order_id = old, .batch_lot = "A1",
                                           .test_date = "2020-02-01", .notes = "first run", .active = false});

    CoaDialog dialog(conn, nullptr, id);
    EXPECT_EQ(dialog.windowTitle(), "Edit lab result");
    EXPECT_EQ(dialog.supplier_picker()->currentText(), "Gone Quiet Ltd \u2014 inactive");
    EXPECT_EQ(dialog.product_picker()->currentText(), "Retired blend  (OLD-1) \u2014 inactive");
    EXPECT_EQ(dialog.order_picker()->currentText(), QString("#%1 \u00b7 2020-01-01").arg(old));
    EXPECT_EQ(dialog.batch_field()->text(), "A1");
    EXPECT_FALSE(dialog.active_box()->isChecked());
    // The lab is the one field changed; the checks after saving make sure the others, such as the
    // notes and the inactive flag, come through as they were.
    dialog.lab_field()->setText("Janoshik");
    dialog.accept();

    const auto saved = coa::get_coa(conn, id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->product_id, p);
    EXPECT_EQ(saved->supplier_id, s);
    EXPECT_EQ(saved->order_id, old);
    EXPECT_EQ(saved->lab, QString("Janoshik"));
    EXPECT_EQ(saved->notes, QString("first run"));
    EXPECT_EQ(saved->test_date, QString("2020-02-01"));
    EXPECT_FALSE(saved->active);
}

TEST_F(LabResultsTest, DeletingAsksFirstAndNoKeepsTheResult) {
    const auto p = product("BPC-10", "Bepro 10mg");
    coa::upsert_coa(conn, {.product_id = p, .batch_lot = "A1"});
    LabResultsView page(conn);
    page.refresh();
    {
        // Each set of answers lives in its own block, so the first is gone before the second is
        // made.
        test::BoxAnswers boxes({"No"});
        page.delete_row(0);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delete lab result");
        EXPECT_EQ(boxes.seen()[0].text, "Delete this CoA? This can't be undone.");
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
    }
    EXPECT_EQ(page.results_table()->rowCount(), 1);
    {
        test::BoxAnswers boxes({"Yes"});
        // The second deletion goes through the row menu, where the first called delete_row()
        // directly, so both routes are covered. The table is then checked without a refresh from
        // the test, because the page updates itself.
        action(page.row_menu(0).get(), "Delete\u2026")->trigger();
    }
    EXPECT_EQ(page.results_table()->rowCount(), 0);
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM coa")->as_integer(), 0);
}

}  // namespace lab_results_tests
