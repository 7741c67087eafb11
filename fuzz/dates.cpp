// The engines' date reader: empty text is no date, a date read writes back as the text's
// first ten characters, and anything else raises std::invalid_argument naming the value.
#include "app/core/dates.h"
#include "fuzz/fuzz_support.h"

#include <stdexcept>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes_of(data, size));
    std::optional<QDate> d;
    try {
        d = dates::to_date(text);
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
        fuzz::require(!text.isEmpty(), "empty text refused");
        fuzz::require(!dates::to_date_or_none(text), "lenient reader found a date the strict one refused");
        return 0;
    }
    fuzz::require(d.has_value() != text.isEmpty(), "date present exactly when text is");
    fuzz::require(dates::to_date_or_none(text) == d, "lenient reader disagrees");
    fuzz::require(dates::to_date(db::Value(text)) == d, "value reader disagrees");
    if (d) {
        fuzz::require(d->isValid() && dates::in_iso_range(*d), "an impossible date was read");
        fuzz::require(dates::iso(*d) == text.left(10), "date does not write back as its text");
    }
    return 0;
}
