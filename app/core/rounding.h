// Rounding as every engine does it: to a number of decimals, halves to the even
// neighbour, judged on the double's exact value (so 2.675, stored just below, gives 2.67).
#pragma once

namespace cw {

// round_half_even(0.125, 2) == 0.12, (0.375, 2) == 0.38, (2.5) == 2, (3.5) == 4.
double round_half_even(double value, int decimals = 0);

// Money amounts to cents (the points where the books round).
inline double round_cents(double value) { return round_half_even(value, 2); }

}  // namespace cw
