// The text of a PDF price list once extracted: pages split at form feeds, lines at line ends.
// Any text gives records whose code, pack text and price come from the text, the price
// being a dollar sign, digits, commas and points only.
#include "app/stock/pricelist.h"
#include "fuzz/fuzz_support.h"

#include <QRegularExpression>

#include <vector>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes_of(data, size));
    std::vector<QStringList> pages;
    for (const QString& page : text.split(u'\f')) pages.push_back(page.split(u'\n'));
    static const QRegularExpression price_shape(QStringLiteral("^\\$?[\\d,.]+$"));
    for (const auto& r : pricelist::from_pdf_pages(pages)) {
        fuzz::require(price_shape.match(r.price).hasMatch(), "a record without a price");
        for (const QString* field : {&r.code, &r.specification, &r.price})
            fuzz::require(field->isEmpty() || text.contains(*field), "a field from nowhere");
        fuzz::require(r.tiers.empty() && r.prices.isEmpty() && !r.single_vial, "a PDF record with CSV or photo fields");
    }
    return 0;
}
