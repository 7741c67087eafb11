// The retailer order-summary reader: every field of a real-looking summary, the shipping and
// price rules, the item walk, and a written PDF read back through the extractor.
#include "app/books/invoice_parse.h"
#include "app/core/html_pdf.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace invoice_parse_tests {

using namespace cw;
using invoice_parse::InvoiceItem;
using invoice_parse::parse_invoice;

namespace {

// An order summary as the PDF text extractor gives it: one printed line per line.
const QString SUMMARY = QStringLiteral(
    "amazon.com\n"
    "Order Details\n"
    "Order placed March 5, 2025\n"
    "Order # 112-8842913-5531422\n"
    "Ship to\n"
    "Dana Reyes\n"
    "Payment method\n"
    "Visa ending in 4242\n"
    "Order Summary\n"
    "Item(s) Subtotal: $46.97\n"
    "Shipping & Handling: $5.99\n"
    "Total before tax: $52.96\n"
    "Estimated tax to be collected: $3.71\n"
    "Grand Total: $56.67\n"
    "Delivered March 8, 2025\n"
    "Your package was left near the front door\n"
    "BD 1mL Insulin Syringes with 29G x 1/2\" Needle,\n"
    "100 Count\n"
    "Sold by: Medline Direct\n"
    "Return window closed on Apr 7, 2025\n"
    "$24.99\n"
    "Bacteriostatic Water 30 mL Vials\n"
    "Supplied by: Other\n"
    "$15.99\n"
    "Alcohol Prep Pads, Sterile, Box of 200\n"
    "$5.99\n"
    "View related transactions\n"
    "Back to top\n"
    "Conditions of Use | Privacy Notice | Ads Privacy Notice\n"
    "\u00a9 1996-2025, Amazon.com, Inc. or its affiliates\n");

}  // namespace

TEST(InvoiceParse, AnOrderSummaryIsReadFieldByField) {
    const invoice_parse::ParsedInvoice p = parse_invoice(SUMMARY);
    EXPECT_EQ(p.source, QString("Amazon"));
    EXPECT_EQ(p.order_number, QString("112-8842913-5531422"));
    EXPECT_EQ(p.date, QString("2025-03-05"));
    // The optional fields are compared whole, so a missing value fails the check as well as a
    // wrong one; shipping and tax are plain numbers and need no such test. The sample adds up:
    // 46.97 + 5.99 + 3.71 = 56.67.
    EXPECT_EQ(p.subtotal, 46.97);
    EXPECT_DOUBLE_EQ(p.shipping, 5.99);
    EXPECT_DOUBLE_EQ(p.tax, 3.71);
    EXPECT_EQ(p.grand_total, 56.67);
    // The walk starts after the grand total, so the $5.99 for shipping above it makes no item. The
    // delivery, seller, supplier and return-window lines are left out of the descriptions, and the
    // syringe name printed on two lines is joined with one blank.
    const std::vector<InvoiceItem> items = {
        {"BD 1mL Insulin Syringes with 29G x 1/2\" Needle, 100 Count", 24.99},
        {"Bacteriostatic Water 30 mL Vials", 15.99},
        {"Alcohol Prep Pads, Sterile, Box of 200", 5.99},
    };
    EXPECT_EQ(p.items, items);
}

TEST(InvoiceParse, AnEmptyTextHasNothingButZeroShippingAndTax) {
    const invoice_parse::ParsedInvoice p = parse_invoice(QString());
    // A field that was not found is empty, but shipping and tax fall back to 0.0, so a caller
    // cannot tell a missing shipping line from a free one.
    EXPECT_FALSE(p.source || p.order_number || p.date || p.subtotal || p.grand_total);
    EXPECT_EQ(p.shipping, 0.0);
    EXPECT_EQ(p.tax, 0.0);
    EXPECT_TRUE(p.items.empty());
}

TEST(InvoiceParse, ShippingIsReadWholeWithOrWithoutADollarSign) {
    // The label matches in either letter case and the first shipping line with a readable amount
    // wins: "FREE" is passed over and 7.25 is taken from the next line. The "2" of "(2 boxes)" is
    // not mistaken for the amount.
    const std::vector<std::pair<QString, double>> cases = {
        {"Shipping & Handling: $5.99", 5.99},
        {"Shipping 12.50", 12.50},            // no "$": the number is not cut to "2.50"
        {"Shipping (2 boxes): $1,299.00", 1299.0},
        {"Shipping\nShipping speed: Standard $4.00\n", 4.0},  // a line with no amount is passed
        {"Shipping: FREE\nShipping 7.25", 7.25},
        {"shipping: $3.10", 3.10},
        {"Shipping: free", 0.0},
    };
    for (const auto& [text, shipping] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_DOUBLE_EQ(parse_invoice(text).shipping, shipping);
    }
}

TEST(InvoiceParse, MoneyFieldsTakeThousandsCommasAndExactlyTwoDecimals) {
    // The labels vary on purpose: no "Item(s)" before the subtotal, no colon after the tax,
    // capitals and no dollar sign for the total. The item's own price equals the subtotal, yet is
    // read separately because it stands below the grand total.
    const invoice_parse::ParsedInvoice p =
        parse_invoice("Subtotal: $1,299.00\nTax to be collected $104.07\nGRAND TOTAL: 1,403.07\n"
                      "Centrifuge, benchtop\n$1,299.00\n");
    EXPECT_EQ(p.subtotal, 1299.0);
    EXPECT_DOUBLE_EQ(p.tax, 104.07);
    EXPECT_EQ(p.grand_total, 1403.07);
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0], (InvoiceItem{"Centrifuge, benchtop", 1299.0}));
    // The amount is dropped whole; cutting it to 12.34 would put a wrong price in the books.
    EXPECT_FALSE(parse_invoice("Subtotal: $12.345").subtotal) << "three decimals are no price";
}

TEST(InvoiceParse, DatesNeedTheFullMonthName) {
    // Label and date may stand on different lines, with blanks before the date. February 30 has
    // the right form but is no calendar day, so it gives no date instead of rolling over into
    // March.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"Order placed March 5, 2025", "2025-03-05"},
        {"Order placed\n  December 31, 2024", "2024-12-31"},
        {"Order placed Mar 5, 2025", std::nullopt},
        {"Order placed Smarch 5, 2025", std::nullopt},
        {"Order placed February 30, 2025", std::nullopt},
        {"order placed March 5, 2025", std::nullopt},  // exact letter case
    };
    for (const auto& [text, date] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parse_invoice(text).date, date);
    }
}

TEST(InvoiceParse, ItemsComeOnlyFromPricesAfterADescription) {
    // No price after "Grand Total:": no grand total, and the items come from the whole text.
    const invoice_parse::ParsedInvoice whole = parse_invoice("Grand Total:\nGloves, nitrile\n$9.99\n$1.00\n");
    EXPECT_FALSE(whole.grand_total);
    // The $9.99 uses up the description, so $1.00 finds none waiting and is dropped.
    EXPECT_EQ(whole.items, (std::vector<InvoiceItem>{{"Gloves, nitrile", 9.99}}))
        << "a second price under one item adds nothing";

    // A price right after the grand total has no description; one split by "Sold by:" joins.
    const invoice_parse::ParsedInvoice split =
        parse_invoice("Grand Total: $20.00\n$20.00\nSharps container\r\nSold by: Acme\r\n1 quart\r\n$20.00\nleft over\n");
    // The first $20.00 after the total has no text before it and is passed. The two halves of the
    // name are then joined across the seller line without their carriage returns, and "left over"
    // is dropped because no price follows it.
    EXPECT_EQ(split.items, (std::vector<InvoiceItem>{{"Sharps container 1 quart", 20.0}}));
    // A price line holds exactly two decimals: "$12.5" and "$12.505" price nothing.
    EXPECT_EQ(parse_invoice("Gauze pads\n$12.5\nTape roll\n$12.505\nSwabs\n$4.25\n").items,
              (std::vector<InvoiceItem>{{"Gauze pads $12.5 Tape roll $12.505 Swabs", 4.25}}));
    EXPECT_FALSE(parse_invoice("Order #\n").order_number);
    // The shop is recognised anywhere in the text and in any letter case, but is reported in one
    // spelling.
    EXPECT_EQ(parse_invoice("Pads from AMAZON basics\n$3.00").source, QString("Amazon"));
}

TEST(InvoiceParse, AWrittenPdfIsReadBackThroughTheExtractor) {
    QTemporaryDir dir;
    const QString path = dir.filePath("order.pdf");
    QString html;
    // Each line becomes its own paragraph so that it is printed as its own line, which the item
    // walk depends on. Escaping keeps the ampersands and the inch mark as text.
    for (const QString& line : SUMMARY.split(u'\n', Qt::SkipEmptyParts))
        html += "<p>" + line.toHtmlEscaped() + "</p>";
    ASSERT_NO_THROW(html_pdf::write_pdf(html, path));
    const invoice_parse::ParsedInvoice p = parse_invoice(invoice_parse::extract_text(path));
    EXPECT_EQ(p.order_number, QString("112-8842913-5531422"));
    EXPECT_EQ(p.date, QString("2025-03-05"));
    EXPECT_EQ(p.grand_total, 56.67);
    EXPECT_DOUBLE_EQ(p.tax, 3.71);
    // This stops the test before items[2] could be read past the end of a shorter list.
    ASSERT_EQ(p.items.size(), 3u);
    EXPECT_EQ(p.items[2], (InvoiceItem{"Alcohol Prep Pads, Sterile, Box of 200", 5.99}));

    // A file that cannot be read raises an error; returning empty text would look like an order
    // with nothing in it.
    EXPECT_THROW(invoice_parse::extract_text(dir.filePath("missing.pdf")), std::runtime_error);
}

}  // namespace invoice_parse_tests
