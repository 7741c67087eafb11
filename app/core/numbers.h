// Quantities as messages and tables show them.
#pragma once

#include <QString>

#include <optional>

namespace cw::numbers {

// The shortest form of a quantity of vials, doses or weeks: up to six significant digits,
// no trailing zeros and no trailing point (2 → "2", 2.5 → "2.5", 1/3 → "0.333333"),
// independent of the machine's locale. Minus zero shows as "0".
QString qty_text(double value);

// A figure rounded half to even to a whole number (2.5 → "2", 3.5 → "4", −0.4 → "0"), for
// cards and cells that show whole vials, days or percent. A value that is no finite number
// shows as Qt writes it ("nan", "inf").
QString whole_text(double value);

// A figure typed into a cell as the operator reads money: the text without "$" and ","
// characters, trimmed, in the C locale ("$1,250.00" → 1250). Empty text, text that is still
// not a number, and a number too large to be finite ("nan", "1e999") read as 0, so a form
// that checks nothing never hands on a figure an engine must refuse.
double typed_amount(const QString& text);

// What a stored figure may be besides finite.
enum class Sign {
    Any,          // any finite number
    NonNegative,  // finite and not below zero: counts, prices, doses, days
};

// The one door check of every engine that stores a figure, before its first write: throws
// std::invalid_argument with the operator's sentence when `value` is NaN or infinite ("<What>
// is not a number.") or, for Sign::NonNegative, below zero ("<What> cannot be negative.").
// `what` names the figure as the operator knows it, starting with a capital ("The unit price").
// Returns the value, so a writer checks where it reads: `.price = checked(o.price, "The price")`.
double checked(double value, const QString& what, Sign sign = Sign::NonNegative);
// The same for a figure that may be absent; nothing passes unchecked.
std::optional<double> checked(std::optional<double> value, const QString& what, Sign sign = Sign::NonNegative);

}  // namespace cw::numbers
