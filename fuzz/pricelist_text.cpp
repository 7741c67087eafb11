// The text rules every price-list record is read with: the price, the pack text and the
// strength rule, the whole-row test of PDF lines and the generated product code. Any text
// gives finite, non-negative numbers, a kit of at least one vial, a known unit, a row split
// that stays inside its line, and a code of ASCII capitals and digits.
#include "app/stock/pricelist.h"
#include "app/stock/pricelist_import.h"
#include "fuzz/fuzz_support.h"

#include <cmath>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes_of(data, size));

    if (const auto price = pricelist::_price(text))
        fuzz::require(std::isfinite(*price) && *price >= 0, "a price that is no amount");

    const pricelist::Spec spec = pricelist::parse_spec(text);
    fuzz::require(spec.kit_size >= 1, "a kit without vials");
    fuzz::require(std::isfinite(spec.strength_mg) && spec.strength_mg >= 0, "a strength that is no amount");

    const pricelist::Strength strength = pricelist::parse_strength(text);
    fuzz::require(std::isfinite(strength.value) && strength.value >= 0, "a strength value that is no amount");
    fuzz::require(strength.unit.isEmpty() || strength.unit == "mg" || strength.unit == "iu" || strength.unit == "ml",
                  "an unknown unit");
    fuzz::require(!strength.unit.isEmpty() || strength.value == 0, "a value without its unit");

    if (const auto row = pricelist::whole_row(text)) {
        fuzz::require(!row->price.isEmpty() && pricelist::_price(row->price).has_value(), "a row without a price");
        fuzz::require(!row->specification.isEmpty() && text.contains(row->specification), "a specification from nowhere");
        fuzz::require(text.contains(row->prefix), "a prefix from nowhere");
    }

    const QString code = pricelist::_gen_code(text, text);
    fuzz::require(!code.isEmpty(), "an empty generated code");
    for (const QChar c : code)
        fuzz::require((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'), "a generated code with other characters");
    return 0;
}
