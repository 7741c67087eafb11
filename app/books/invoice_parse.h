// A best-effort reader of a retailer's order-summary PDF (tuned to the order summaries of one
// large online retailer), which only pre-fills the itemised-invoice form: the operator checks
// every figure before anything is booked. The parser is text processing alone; nothing leaves
// the machine.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace cw::invoice_parse {

struct InvoiceItem {
    QString description{};
    double amount = 0.0;  // USD
    bool operator==(const InvoiceItem&) const = default;
};

// What the text gave; a field the text does not hold is none (shipping and tax: 0).
struct ParsedInvoice {
    std::optional<QString> source{};        // "Amazon" when the text names it in any case
    std::optional<QString> order_number{};  // after "Order #"
    std::optional<QString> date{};          // 'YYYY-MM-DD', from "Order placed <Month> <d>, <yyyy>"
    std::optional<double> subtotal{};
    double shipping = 0.0;
    double tax = 0.0;  // the estimated tax to be collected
    std::optional<double> grand_total{};
    std::vector<InvoiceItem> items{};  // in text order
};

// The text of every page of the PDF at `path`, in page order, one line break between pages
// (a page without text adds an empty one). Throws std::runtime_error with a sentence naming
// the file when it cannot be read as a PDF, is locked by a password or has an unreadable page.
QString extract_text(const QString& path);

// Reads an order summary's text: the fields of ParsedInvoice and, after the grand total (or
// from the start when there is none), one item per price standing alone on its line, described
// by the lines since the previous item, page furniture and "Sold by:" lines passed over. Any
// text is accepted; what cannot be read is left out.
ParsedInvoice parse_invoice(const QString& text);

}  // namespace cw::invoice_parse
