#include "app/core/rounding.h"

#include <charconv>
#include <cmath>

namespace cw {

double round_half_even(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    if (decimals > 300) return value;
    if (decimals < 0) {
        double scale = std::pow(10.0, -decimals);
        return round_half_even(value / scale, 0) * scale;
    }
    // Fixed notation with a precision is exact and breaks ties to even on the exact
    // binary value, which is the rounding wanted; parsing back gives the nearest double.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return value;
    double out = 0;
    std::from_chars(buf, res.ptr, out);
    if (out == 0.0) out = 0.0;  // no negative zero in figures
    return out;
}

}  // namespace cw
