#include "app/core/rounding.h"

#include <charconv>
#include <cmath>

namespace cw {

namespace {

// The rounding through the decimal text of the double's exact value: fixed notation with a
// precision is exact and breaks ties to even on the exact binary value, which is the rounding
// wanted; parsing back gives the nearest double.
double rounded_through_text(double value, int decimals) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return value;
    double out = 0;
    std::from_chars(buf, res.ptr, out);
    return out;
}

constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

double round_half_even(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    if (decimals > 300) return value;
    if (decimals < 0) {
        double scale = std::pow(10.0, -decimals);
        return round_half_even(value / scale, 0) * scale;
    }
    double out = 0.0;
    // The planning rounds several figures of every client, and the text costs far more than
    // the figure. Away from a half the scaled product, whose error is below `slack`, rounds to
    // the whole number the exact value does; that number and the scale are exact, so their
    // quotient is the double nearest the decimal result, as the text gives it. Within `slack`
    // of a half, and for values too large to scale exactly, only the text decides.
    const double scale = decimals < 16 ? POWERS_OF_TEN[decimals] : 0.0;
    const double scaled = value * scale;
    const double whole = std::floor(scaled);
    const double slack = std::fabs(scaled) * 0x1p-51;
    if (scale != 0.0 && std::fabs(scaled) < 0x1p52 && std::fabs(scaled - whole - 0.5) > slack) {
        out = (scaled - whole > 0.5 ? whole + 1.0 : whole) / scale;
    } else {
        out = rounded_through_text(value, decimals);
    }
    if (out == 0.0) out = 0.0;  // no negative zero in figures
    return out;
}

}  // namespace cw
