// Customer documents as HTML and PDF: what each kind prints, escaping, and the written file.
#include "app/clients/document_html.h"
#include "app/core/html_pdf.h"
#include "app/core/settings.h"
#include "support/temp_db.h"
#include "support/export_checks.h"

#include <QFile>
#include <QTextDocument>

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <memory>
#include <stdexcept>

namespace document_html_tests {

using namespace cw;
using namespace cw::documents;

namespace {

// Builds a document in memory without storing it. The totals are not worked out from the lines, so
// a test that looks for them sets them itself. The issue time carries a clock time, while the
// printed date is expected to stop at the day.
Document document(const QString& kind, std::vector<DocumentLine> lines = {}) {
    Document d;
    d.kind = kind;
    d.number = kind == "quote" ? "Q-0002" : "INV-0001";
    d.issued = "2026-03-09T10:00:00";
    d.currency = "USD";
    d.lines = std::move(lines);
    return d;
}

// The amount follows from the other two figures, so 2 at 12.50 gives 25.00.
DocumentLine line(const QString& description, double qty, double price, const QString& sku = {}) {
    return {.description = description, .sku = sku, .qty = qty, .unit_price = price, .amount = qty * price};
}

// What a reader sees: the HTML laid out as Qt lays it out, as plain text.
QString seen(const QString& html) {
    // Laying the HTML out decodes the entities and turns blocks and breaks into new lines. That is
    // why the tests can look for a heading and the text under it as "TERMS\nValid 30 days".
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// The ampersand in the name and the line break in the address are there for the escaping test.
// Payment instructions are set, which decides what a quote prints under its terms.
const BusinessProfile PROFILE = {.name = "North & Lab", .email = "hi@north.example", .phone = "555-0100",
                                 .address = "1 Quay\nPort Town", .payment = "Zelle hi@north.example",
                                 .terms = "Thanks for your business.", .prefix = "INV-"};

// Escaping has to come before new lines become <br>. In the other order the inserted tags would be
// escaped too, and readers would see them as text.
TEST(DocumentHtml, EveryTextIsEscapedBeforeItsLineBreaks) {
    Document d = document("invoice", {line("<b>x</b>", 2, 12.5)});
    d.bill_to = "Dana <Reyes>\n\"Unit\" 4";
    d.notes = "Paid & thanks";
    const QString html = document_html(d, PROFILE);
    EXPECT_TRUE(html.contains("&lt;b&gt;x&lt;/b&gt;"));
    EXPECT_FALSE(html.contains("<b>x</b>"));
    EXPECT_TRUE(html.contains("Dana &lt;Reyes&gt;<br>&quot;Unit&quot; 4"));
    EXPECT_TRUE(html.contains("North &amp; Lab"));
    EXPECT_TRUE(html.contains("1 Quay<br>Port Town"));
    // The raw HTML shows that the typed tags were escaped; the laid-out text shows that a reader
    // still gets exactly what was typed.
    const QString text = seen(html);
    EXPECT_TRUE(text.contains("<b>x</b>")) << "printed as typed";
    EXPECT_TRUE(text.contains("Notes: Paid & thanks"));
}

TEST(DocumentHtml, TheSenderBlockShowsWhatTheProfileHas) {
    struct Case {
        BusinessProfile profile;
        const char* sender;  // the first lines as read
        bool contact_dot;
    };
    // A profile without a name falls back to a stock one. The dot separates email and phone, so it
    // appears only when both are filled in.
    const Case cases[] = {
        {{}, "Your Business", false},
        {{.name = "North", .phone = "555-0100"}, "North\n555-0100", false},
        {{.name = "North", .email = "a@b.c", .phone = "555"}, "North\na@b.c · 555", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sender);
        const QString html = document_html(document("invoice"), k.profile);
        EXPECT_TRUE(seen(html).trimmed().startsWith(k.sender)) << seen(html).toStdString();
        // The entity is looked for in the raw HTML, because in the laid-out text it has already
        // become a character.
        EXPECT_EQ(html.contains("&middot;"), k.contact_dot);
        EXPECT_FALSE(html.contains("Made with")) << "the credit line is off";
    }
    BusinessProfile credited = PROFILE;
    credited.credit = true;
    EXPECT_TRUE(seen(document_html(document("invoice"), credited)).contains("Made with Copperwynde · "));
}

TEST(DocumentHtml, AnInvoiceShowsItsMetaLinesAndOnlyTheTotalsItHas) {
    Document d = document("invoice", {line("BPC-10", 2, 12.5)});
    // The totals match the single line, 2 * 12.50 = 25. Shipping, tax and the due date are not
    // set, and the checks below expect their labels to be missing altogether and not shown with a
    // zero.
    d.subtotal = 25;
    d.total = 25;
    QString text = seen(document_html(d, PROFILE));
    for (const char* part : {"INVOICE", "No. INV-0001", "Date 2026-03-09", "BILL TO", "PAY TO", "Zelle hi@north.example",
                             "Description", "Unit price", "$12.50", "Subtotal", "$25.00", "Total"})
        EXPECT_TRUE(text.contains(part)) << part;
    EXPECT_FALSE(text.contains("Shipping"));
    EXPECT_FALSE(text.contains("Tax"));
    EXPECT_FALSE(text.contains("Due"));

    // An empty number prints as a dash. The new total is 25 + 1250 + 2 = 1277, large enough to
    // show the comma between thousands.
    d.number = "";
    d.due_or_valid = "2026-04-08";
    d.shipping = 1250;
    d.tax = 2;
    d.total = 1277;
    text = seen(document_html(d, PROFILE));
    for (const char* part : {"No. —", "Due 2026-04-08", "Shipping", "$1,250.00", "Tax", "$2.00", "$1,277.00"})
        EXPECT_TRUE(text.contains(part)) << part;
    // A document without lines says so in place of the rows.
    EXPECT_TRUE(seen(document_html(document("invoice"), PROFILE)).contains("No line items."));
}

// The notes and the payment instructions compete for the place under the terms heading. Payment
// instructions win when there are any, and the notes then move to a line of their own, so they are
// printed in both cases.
TEST(DocumentHtml, AQuoteShowsItsNotesUnderTermsOnlyWithoutPaymentInstructions) {
    Document d = document("quote", {line("Water", 1, 9)});
    d.notes = "Valid 30 days";
    // The same date field is labelled by kind: "Valid until" on a quote, "Due" on an invoice and
    // "Shipped" on a packing slip.
    d.due_or_valid = "2026-04-08";
    BusinessProfile unpaid = PROFILE;
    unpaid.payment = "";
    QString text = seen(document_html(d, unpaid));
    EXPECT_TRUE(text.contains("TERMS\nValid 30 days")) << text.toStdString();
    EXPECT_TRUE(text.contains("Valid until 2026-04-08"));
    EXPECT_FALSE(text.contains("Notes:"));

    text = seen(document_html(d, PROFILE));
    EXPECT_TRUE(text.contains("TERMS\nZelle hi@north.example")) << text.toStdString();
    EXPECT_TRUE(text.contains("Notes: Valid 30 days"));
}

TEST(DocumentHtml, APackingSlipShowsItsPartiesAndNoMoney) {
    Document d = document("packing_slip", {line("BPC-10 Bepro", 3, 40, "BPC-10"), line("Alcohol pads", 6, 0)});
    d.number = "";
    d.bill_to = "Kim\n4 Elm St";
    d.due_or_valid = "2026-03-10";
    // The totals are filled in on purpose, 3 * 40 = 120, so the missing amounts below show that
    // the slip hides money it does have.
    d.subtotal = d.total = 120;
    const QString text = seen(document_html(d, PROFILE));
    for (const char* part : {"PACKING SLIP", "Shipped 2026-03-10", "SHIP TO\nKim\n4 Elm St", "SHIP FROM", "North & Lab",
                             "Port Town", "Item", "SKU / Ref", "BPC-10", "—", "Alcohol pads"})
        EXPECT_TRUE(text.contains(part)) << part;
    EXPECT_FALSE(text.contains("$"));
    EXPECT_FALSE(text.contains("Subtotal"));

    // Until now the billing address stood in for the delivery address. Once one is given, it takes
    // that place.
    d.ship_to = "Dock 9";
    EXPECT_TRUE(seen(document_html(d, PROFILE)).contains("SHIP TO\nDock 9"));
}

// Only the symbol depends on the currency here; the two decimals and the comma between thousands
// stay. In dollars a negative amount has its sign after the symbol, as the credit line shows at
// the end.
TEST(DocumentHtml, OtherCurrenciesPrintWithoutASymbol) {
    Document d = document("invoice", {line("Vial", 1, 12.5), line("Credit", 1, -5)});
    d.currency = "EUR";
    d.subtotal = 7.5;
    d.total = 1007.5;
    const QString text = seen(document_html(d, PROFILE));
    for (const char* part : {"12.50", "-5.00", "7.50", "1,007.50"}) EXPECT_TRUE(text.contains(part)) << part;
    EXPECT_FALSE(text.contains("$"));
    d.currency = "USD";
    EXPECT_TRUE(seen(document_html(d, PROFILE)).contains("$-5.00"));
}

TEST(DocumentHtml, SuggestedFileNamesAreSafeOnEveryDesktop) {
    // Each character that a file name cannot hold on some system becomes one dash, and runs of
    // them are not merged. The four dashes at the end of the last case stand for >, |, the quote
    // and the tab. An empty number is replaced by "doc".
    const std::pair<QString, QString> cases[] = {
        {"INV-0001", "invoice-INV-0001.pdf"},
        {"B/0001", "invoice-B-0001.pdf"},
        {"", "invoice-doc.pdf"},
        {"A\\1:2*3?<4>|\"\t", "invoice-A-1-2-3--4----.pdf"},
    };
    for (const auto& [number, name] : cases) EXPECT_EQ(pdf_file_name("invoice", number), name);
    EXPECT_EQ(pdf_file_name("packing_slip", ""), "packing_slip-doc.pdf");
}

TEST(DocumentHtml, ThePdfIsWrittenOnA4AndReadsBack) {
    test::TempDb db;
    db::Connection& c = db.conn();
    // No number or total is given. The text read back from the PDF has to show INV-0001 and
    // $25.00, so both are filled in between the save and the printed page.
    const std::int64_t id = save_document(c, {.kind = "invoice", .bill_to = "Dana Reyes",
                                              .lines = {{"BPC-10 Bepro 10mg", "", 2, 12.5}}});
    const QString path = db.dir() + "/" + pdf_file_name("invoice", "INV-0001");
    const Document saved = get_document(c, id).value();
    ASSERT_NO_THROW(write_document_pdf(saved, business_profile(c), path));

    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 1);
    std::unique_ptr<Poppler::Page> page = pdf->page(0);
    // PDF sizes are in points, 72 to the inch, and A4 is 210 by 297 mm. That gives about 595.3 by
    // 841.9 points, with half a point allowed for rounding.
    EXPECT_NEAR(page->pageSizeF().width(), 210 * 72 / 25.4, 0.5);
    EXPECT_NEAR(page->pageSizeF().height(), 297 * 72 / 25.4, 0.5);
    // An empty rectangle asks Poppler for the text of the whole page.
    const QString text = page->text(QRectF());
    for (const char* part : {"Your Business", "INVOICE", "INV-0001", "Dana Reyes", "BPC-10 Bepro 10mg", "$25.00"})
        EXPECT_TRUE(text.contains(part)) << part << " in " << text.toStdString();

    // A folder that does not exist: nothing is written, and the caller hears so.
    const QString nowhere = db.dir() + "/missing/invoice.pdf";
    // The missing folder must not be created either, as the next check would then find the file.
    EXPECT_THROW(write_document_pdf(saved, business_profile(c), nowhere), std::runtime_error);
    EXPECT_FALSE(QFile::exists(nowhere));
}

}  // namespace

TEST(DocumentHtml, ACancelledDocumentPdfLeavesTheChosenNameAlone) {
    test::TempDb db;
    const std::int64_t id = save_document(db.conn(), {.kind = "invoice", .bill_to = "Dana Reyes",
                                                      .lines = {{"BPC-10 Bepro 10mg", "", 2, 12.5}}});
    // The document is saved and read back before the cancelled run starts, so the cancellation
    // covers only the writing of the PDF.
    const Document saved = get_document(db.conn(), id).value();
    const QString path = db.dir() + "/invoice-INV-0001.pdf";
    EXPECT_TRUE(test::cancel_leaves_path_alone(path, [&](const Progress& progress) {
        write_document_pdf(saved, business_profile(db.conn()), path, progress);
    }));
}

// A document of many lines runs over pages: each page of lines opens with the column header,
// and the file's title is the document's kind and number.
TEST(DocumentHtml, ALongDocumentRepeatsItsColumnHeaderOnEveryPage) {
    test::TempDb db;
    std::vector<DocumentLineInput> lines;
    // Ninety lines are more than one page can hold. Each is numbered, so the first and the last
    // can be looked for by their text.
    for (int i = 1; i <= 90; ++i) lines.push_back({QStringLiteral("Line item %1").arg(i), "", 1, 10.0 + i});
    const std::int64_t id = save_document(db.conn(), {.kind = "invoice", .bill_to = "Dana Reyes", .lines = lines});
    const Document saved = get_document(db.conn(), id).value();
    const QString path = db.dir() + "/invoice-long.pdf";
    ASSERT_NO_THROW(write_document_pdf(saved, business_profile(db.conn()), path));
    const QStringList pages = test::pdf_page_texts(path);
    // With a single page the loop below would check nothing and the test would pass without
    // proving anything.
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages.front().contains("Dana Reyes"));
    // The character after the 1 matters, because "Line item 1" alone would also match "Line item
    // 10".
    EXPECT_TRUE(pages.front().contains("Line item 1\n") || pages.front().contains("Line item 1 "));
    // Starts at the second page, since the first opens with the sender and the customer, not with
    // the column header.
    for (int p = 1; p < pages.size(); ++p) {
        if (!pages[p].contains("Line item")) continue;  // the totals alone may close the document
        // Runs of spaces and line breaks are reduced to single spaces, so the header matches
        // however the PDF splits its cells.
        EXPECT_TRUE(pages[p].simplified().startsWith("Description Qty Unit price Amount"))
            << "page " << p + 1 << ": " << pages[p].left(120).toStdString();
    }
    // The last line has to be there as well, so that nothing is lost where the pages break.
    EXPECT_TRUE(pages.join(" ").contains("Line item 90"));
    EXPECT_EQ(test::pdf_title(path), "Invoice " + saved.number);
}

}  // namespace document_html_tests
