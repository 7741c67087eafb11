#include "app/core/numbers.h"

#include "app/core/rounding.h"

#include <cmath>

namespace cw::numbers {

QString qty_text(double value) {
    // The 'g' form drops trailing zeros itself; adding 0.0 turns -0 into +0.
    return QString::number(value + 0.0, 'g', 6);
}

QString whole_text(double value) {
    if (!std::isfinite(value)) return QString::number(value);
    const double whole = round_half_even(value);
    // Beyond 2^63 the cast would be undefined; such a count is shown in exponent form.
    if (std::abs(whole) >= 9.2e18) return QString::number(whole, 'g', 6);
    return QString::number(static_cast<long long>(whole));
}

}  // namespace cw::numbers
