// Quantities as messages and tables show them.
#pragma once

#include <QString>

namespace cw::numbers {

// The shortest form of a quantity of vials, doses or weeks: up to six significant digits,
// no trailing zeros and no trailing point (2 → "2", 2.5 → "2.5", 1/3 → "0.333333"),
// independent of the machine's locale. Minus zero shows as "0".
QString qty_text(double value);

// A figure rounded half to even to a whole number (2.5 → "2", 3.5 → "4", −0.4 → "0"), for
// cards and cells that show whole vials, days or percent. A value that is no finite number
// shows as Qt writes it ("nan", "inf").
QString whole_text(double value);

}  // namespace cw::numbers
