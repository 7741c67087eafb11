// The Documents page as a real widget over a real database.
#include "app/clients/documents.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/pages/money/documents_view.h"
#include "support/long_jobs.h"
#include "support/page_loads.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace documents_page_tests {

using namespace cw;
using namespace cw::documents;
using test::insert_row;
using ui::DocumentsView;
using Id = std::int64_t;

namespace {

// Follows the table's columns from left to right, so that item() can be asked for a column by
// name. It must change together with the table's column order.
enum Column { DATE, TYPE, NUMBER, CUSTOMER, TOTAL, STATUS };

// Each test saves its documents first and then builds its own page, which fills itself on
// construction. Documents saved later need a refresh() before the page lists them.
class DocumentsPageTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    Id dana = 0;

    void SetUp() override {
        dana = insert_row(c, "person", {{"name", "Dana Reyes"}, {"stage", "active"}});
        c.commit();
    }
    static QStringList row(QTableWidget* t, int r) {
        QStringList out;
        for (int col = 0; col < t->columnCount(); ++col) out << t->item(r, col)->text();
        return out;
    }
    // The entries of the menu of row `r`, as a right-click there opens it.
    static QStringList menu_of(DocumentsView& page, int r) {
        // The row is selected first because row_menu() takes no row and works from the table's
        // current one. When it returns no menu, the result is an empty list.
        page.documents_table()->selectRow(r);
        const auto menu = page.row_menu();
        QStringList out;
        if (!menu) return out;
        // A separator is written as "|" so that its place among the entries is compared too.
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return out;
    }
    // The row of the document `id`.
    static int row_of(const DocumentsView& page, Id id) {
        // Relies on listings() and the table rows being in the same order. Saving, converting or
        // duplicating can move a document, so tests look its row up again for each use; -1 means
        // it is not listed.
        for (int r = 0; r < static_cast<int>(page.listings().size()); ++r)
            if (page.listings()[static_cast<std::size_t>(r)].id == id) return r;
        return -1;
    }
};

}  // namespace

// One document of each kind, each with a different source for its customer cell: a linked person,
// the first line of the billing address, or neither, which shows a dash.
TEST_F(DocumentsPageTest, RowsShowTheCustomerAndTheTotalAsTheKindWants) {
    // 12 x 102.875 is 1,234.50, which checks that the unit price is not rounded before it is
    // multiplied. The time of day in `issued` is dropped from the date column.
    save_document(c, {.kind = "invoice", .person_id = dana, .issued = "2026-03-01T09:30",
                      .lines = {{"BPC-10", "", 12, 102.875}}});
    save_document(c, {.kind = "quote", .bill_to = "Acme Labs\n12 Harbour Road", .issued = "2026-03-02",
                      .lines = {{"Water", "", 1, 5}}});
    // The line is worth 4 x 3 = 12, yet a packing slip's total cell stays blank and its number is
    // a dash.
    save_document(c, {.kind = "packing_slip", .issued = "2026-03-03", .lines = {{"Pads", "", 4, 3}}});
    DocumentsView page(c);
    QTableWidget* t = page.documents_table();
    ASSERT_EQ(t->rowCount(), 3);  // filled when built, newest first
    EXPECT_EQ(row(t, 0), (QStringList{"2026-03-03", "Packing Slip", "\u2014", "\u2014", "", "draft"}));
    EXPECT_EQ(row(t, 1), (QStringList{"2026-03-02", "Quote", "Q-0001", "Acme Labs", "$5.00", "draft"}));
    EXPECT_EQ(row(t, 2), (QStringList{"2026-03-01", "Invoice", "INV-0001", "Dana Reyes", "$1,234.50", "draft"}));
}

TEST_F(DocumentsPageTest, TheMenuOffersConversionAndPaymentOnlyWhereTheyMeanSomething) {
    const Id quote = save_document(c, {.kind = "quote", .lines = {{"Water", "", 1, 5}}});
    const Id accepted = save_document(c, {.kind = "quote", .status = "accepted"});
    const Id invoice = save_document(c, {.kind = "invoice"});
    const Id paid = save_document(c, {.kind = "invoice", .status = "paid"});
    const Id slip = save_document(c, {.kind = "packing_slip"});
    DocumentsView page(c);
    const QStringList common_head = {"Edit\u2026", "Export PDF\u2026"};
    const QStringList common_tail = {"Duplicate", "|", "Delete"};
    // The quote and the invoice saved without a status are still open and get one extra entry
    // each. An accepted quote, a paid invoice and a packing slip get the common entries alone.
    const std::vector<std::pair<Id, QStringList>> cases = {
        {quote, common_head + QStringList{"Convert to invoice"} + common_tail},
        {accepted, common_head + common_tail},
        {invoice, common_head + QStringList{"Mark paid"} + common_tail},
        {paid, common_head + common_tail},
        {slip, common_head + common_tail},
    };
    for (const auto& [id, entries] : cases) EXPECT_EQ(menu_of(page, row_of(page, id)), entries) << id;

    // Setting the cell to -1, -1 clears the current index, which is the state before anything has
    // been clicked.
    page.documents_table()->setCurrentCell(-1, -1);
    EXPECT_FALSE(page.row_menu()) << "no menu without a current row";

    // Both the stored status and the table cell are checked afterwards, so the page has to reload
    // its rows after the change and not just write to the database.
    page.mark_paid(row_of(page, invoice));
    EXPECT_EQ(get_document(c, invoice)->status, "paid");
    EXPECT_EQ(page.documents_table()->item(row_of(page, invoice), STATUS)->text(), "paid");
    const std::size_t before = page.listings().size();
    // Conversion does two things: it marks the quote accepted and adds one document to the list.
    // Being accepted, the quote then loses its "Convert to invoice" entry.
    page.convert(row_of(page, quote));
    EXPECT_EQ(get_document(c, quote)->status, "accepted");
    EXPECT_EQ(page.listings().size(), before + 1);
    EXPECT_EQ(menu_of(page, row_of(page, quote)), common_head + common_tail);
}

TEST_F(DocumentsPageTest, DuplicateTakesTheNextNumberAndIsListedFirst) {
    // Must be in force before duplicate() runs, since the copy is issued on the current day.
    const dates::FixedToday fixed(QDate(2026, 4, 2));
    // The setting holds the next number to give out, so 3 becomes "INV-0003", padded to four
    // digits.
    settings::set_setting(c, "invoice_next_no", "3");
    const Id original = save_document(c, {.kind = "invoice", .person_id = dana, .bill_to = "Dana\nMain St",
                                          .ship_to = "Dana", .issued = "2026-01-05", .due_or_valid = "2026-02-05",
                                          .notes = "Thanks", .shipping = 7, .tax = 1.5, .currency = "EUR",
                                          .lines = {{"A", "SKU-A", 2, 10}, {"B", "", 1, 4}}, .status = "paid"});
    ASSERT_EQ(get_document(c, original)->number, "INV-0003");
    // Jumping to 8 separates the two possible sources of the copy's number: counting on from the
    // original would give INV-0004, reading the setting gives INV-0008.
    settings::set_setting(c, "invoice_next_no", "8");
    DocumentsView page(c);
    page.duplicate(row_of(page, original));

    ASSERT_EQ(page.listings().size(), 2u);
    // The copy is dated 2026-04-02 and the original 2026-01-05, so with the newest first the copy
    // is at the front.
    const Document copy = get_document(c, page.listings().front().id).value();
    EXPECT_EQ(copy.number, "INV-0008");
    EXPECT_EQ(copy.issued, "2026-04-02");
    // The due date and the paid status belong to the original and are not carried over; the
    // parties, notes, amounts, currency and lines are.
    EXPECT_FALSE(copy.due_or_valid);
    EXPECT_EQ(copy.status, "draft");
    EXPECT_EQ(copy.person_id, dana);
    EXPECT_EQ(copy.bill_to, "Dana\nMain St");
    EXPECT_EQ(copy.ship_to, "Dana");
    EXPECT_EQ(copy.notes, "Thanks");
    EXPECT_EQ(copy.shipping, 7.0);
    EXPECT_EQ(copy.tax, 1.5);
    EXPECT_EQ(copy.currency, "EUR");
    ASSERT_EQ(copy.lines.size(), 2u);
    EXPECT_EQ(copy.lines[0].description, "A");
    EXPECT_EQ(copy.lines[0].sku, "SKU-A");
    EXPECT_EQ(copy.lines[0].qty, 2.0);
    EXPECT_EQ(copy.lines[1].unit_price, 4.0);
    EXPECT_EQ(page.documents_table()->item(0, NUMBER)->text(), "INV-0008");

    // A packing slip's copy takes no number.
    const Id slip = save_document(c, {.kind = "packing_slip"});
    // The slip was saved straight to the database after the page was built, so without this
    // row_of() would not find it and would return -1.
    page.refresh();
    page.duplicate(row_of(page, slip));
    EXPECT_EQ(get_document(c, page.listings().front().id)->number, "");
}

// A packing slip has no number to ask by, so its question says "this document"; the invoice is
// named as INV-0001.
TEST_F(DocumentsPageTest, DeleteAsksByNumberAndNoKeepsTheDocument) {
    const Id slip = save_document(c, {.kind = "packing_slip", .lines = {{"Pads", "", 1, 0}}});
    const Id invoice = save_document(c, {.kind = "invoice"});
    DocumentsView page(c);
    {
        // Each question has its own block and its own answers, so seen() holds just the box raised
        // inside that block.
        test::BoxAnswers boxes({"No"});
        page.remove(row_of(page, slip));
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delete document");
        EXPECT_EQ(boxes.seen()[0].text, "Delete this document?");
        // With "No" as the default, pressing Enter by reflex keeps the document.
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
    }
    EXPECT_TRUE(get_document(c, slip));
    {
        test::BoxAnswers boxes({"Yes"});
        page.remove(row_of(page, invoice));
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, "Delete INV-0001?");
    }
    EXPECT_FALSE(get_document(c, invoice));
    EXPECT_EQ(page.listings().size(), 1u);
}

TEST_F(DocumentsPageTest, ExportWritesTheStoredDocumentAndChangesNothing) {
    const Id paid = save_document(c, {.kind = "invoice", .lines = {{"Water", "", 1, 5}}, .status = "paid"});
    DocumentsView page(c);
    QString suggested;
    // The folder "missing" does not exist, so the first export has to fail on opening the file.
    std::optional<QString> answer = db.dir() + "/missing/x.pdf";
    // Stands in for the file dialog. `answer` is captured by reference, so assigning a new path
    // below redirects the second export without setting the hook again.
    page.ask_pdf_path = [&](const QString& name) {
        suggested = name;
        return answer;
    };
    {
        test::BoxAnswers boxes({"OK"});
        page.export_pdf(0);
        // The export runs on a worker and its box appears when that work is finished, so the
        // answers must stay alive until the wait is over.
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, "The PDF could not be written to:\n" + *answer + "\n\nCould not write " + *answer +
                                            ": No such file or directory.");
    }
    // The suggested name is made of the document's kind and its number.
    EXPECT_EQ(suggested, "invoice-INV-0001.pdf");
    answer = db.dir() + "/x.pdf";
    {
        test::BoxAnswers boxes({"OK"});
        page.export_pdf(0);
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Exported");
        EXPECT_EQ(boxes.seen()[0].text, "Saved to:\n" + *answer);
    }
    EXPECT_TRUE(QFile::exists(*answer));
    // The invoice was saved as paid, and printing it must not reset that or otherwise write to its
    // status.
    EXPECT_EQ(get_document(c, paid)->status, "paid");
}

TEST_F(DocumentsPageTest, ACancelledExportLeavesNoFile) {
    save_document(c, {.kind = "invoice", .lines = {{"Water", "", 1, 5}}});
    DocumentsView page(c);
    const QString path = db.dir() + "/cancelled.pdf";
    page.ask_pdf_path = [&](const QString&) { return std::optional<QString>(path); };
    // The helper returns the boxes seen during the cancelled job; an empty list means that neither
    // a success nor a failure was announced.
    EXPECT_TRUE(test::start_and_cancel_long_job(page, [&] { page.export_pdf(0); }).empty());
    // Looks for a partly written leftover as well as for the file itself.
    EXPECT_FALSE(test::file_or_leftover_at(path));
}

}  // namespace documents_page_tests
