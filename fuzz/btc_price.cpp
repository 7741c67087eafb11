// The price service's replies as the look-ups read them, the history reply and the reply for
// the price now: a price is a finite number above 0, or there is none; never a crash or an
// exception, whatever the body.
#include "app/books/btc_price.h"
#include "fuzz/fuzz_support.h"

#include <cmath>

using namespace cw;

namespace {

void require_price_or_none(const std::optional<double>& price) {
    if (price) fuzz::require(std::isfinite(*price) && *price > 0, "a price that is no finite number above 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = fuzz::bytes_of(data, size);
    require_price_or_none(btc_price::history_price(body));
    require_price_or_none(btc_price::current_price(body));
    return 0;
}
