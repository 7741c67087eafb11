// The order-summary reader over any text: it never fails, its money is finite and not
// negative, its date is a real day, and every item has a description taken from the text.
#include "app/books/invoice_parse.h"
#include "fuzz/fuzz_support.h"

#include <QDate>

#include <cmath>

using namespace cw;

namespace {

bool money(double v) { return std::isfinite(v) && v >= 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes_of(data, size));
    const invoice_parse::ParsedInvoice p = invoice_parse::parse_invoice(text);

    fuzz::require(!p.source || *p.source == QStringLiteral("Amazon"), "a source other than the one known");
    if (p.order_number) {
        fuzz::require(!p.order_number->isEmpty() && text.contains(*p.order_number), "an order number from nowhere");
        for (const QChar c : *p.order_number)
            fuzz::require(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-'), "an order number of other characters");
    }
    if (p.date) fuzz::require(QDate::fromString(*p.date, Qt::ISODate).isValid(), "a date that is no day");
    fuzz::require(money(p.shipping) && money(p.tax), "shipping or tax that is no amount");
    for (const auto& total : {p.subtotal, p.grand_total})
        if (total) fuzz::require(money(*total), "a total that is no amount");
    for (const invoice_parse::InvoiceItem& item : p.items) {
        fuzz::require(!item.description.isEmpty(), "an item without a description");
        fuzz::require(item.description == item.description.trimmed(), "an untrimmed description");
        fuzz::require(money(item.amount), "an item amount that is no amount");
    }
    return 0;
}
