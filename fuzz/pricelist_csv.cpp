// Supplier price lists as CSV: any bytes give records or a refusal (std::invalid_argument with
// a sentence); the byte and text readers agree; no record outnumbers the file's rows; every
// field is trimmed and every bulk tier is a finite, non-zero price from more than one kit.
#include "app/core/csv.h"
#include "app/stock/pricelist.h"
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <stdexcept>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytes_of(data, size);
    pricelist::PriceListRows rows;
    try {
        rows = pricelist::from_csv_utf8(input);
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
        return 0;
    }
    fuzz::require(pricelist::from_csv(QString::fromUtf8(input)) == rows, "text and byte readers disagree");
    fuzz::require(rows.size() <= csv::read_utf8(input).size(), "more records than rows");
    for (const auto& r : rows) {
        for (const QString* field : {&r.code, &r.product, &r.specification, &r.price})
            fuzz::require(*field == field->trimmed(), "a field kept its blanks");
        fuzz::require(r.prices.isEmpty(), "a CSV record with photographed price columns");
        for (const auto& t : r.tiers) {
            fuzz::require(t.min_kits > 1 && std::isfinite(t.min_kits), "a tier from one kit or fewer");
            fuzz::require(t.cost_per_kit > 0 && std::isfinite(t.cost_per_kit), "a tier without a price");
        }
        if (r.single_vial) fuzz::require(!r.specification.isEmpty(), "a single vial without its strength");
    }
    return 0;
}
