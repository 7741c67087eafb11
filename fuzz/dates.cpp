// The engines' date reader: empty text is no date, a date read writes back as the text's
// first ten characters, and anything else raises std::invalid_argument naming the value. The
// stored form, read from the bytes as a row holds them, answers as the text does.
#include "app/core/dates.h"
#include "fuzz/fuzz_support.h"

#include <stdexcept>
#include <string_view>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes_of(data, size));
    std::optional<QDate> stored;
    bool stored_refused = false;
    try {
        stored = dates::StoredDate::of(std::string_view(reinterpret_cast<const char*>(data), size)).get();
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
        stored_refused = true;
    }
    std::optional<QDate> d;
    try {
        d = dates::to_date(text);
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
        fuzz::require(stored_refused, "the stored form read a date the text reader refused");
        fuzz::require(!text.isEmpty(), "empty text refused");
        fuzz::require(!dates::to_date_or_none(text), "lenient reader found a date the strict one refused");
        return 0;
    }
    fuzz::require(!stored_refused && stored == d, "the stored form disagrees");
    fuzz::require(d.has_value() != text.isEmpty(), "date present exactly when text is");
    fuzz::require(dates::to_date_or_none(text) == d, "lenient reader disagrees");
    fuzz::require(dates::to_date(db::Value(text)) == d, "value reader disagrees");
    if (d) {
        fuzz::require(d->isValid() && dates::in_iso_range(*d), "an impossible date was read");
        fuzz::require(dates::iso(*d) == text.left(10), "date does not write back as its text");
    }
    return 0;
}
