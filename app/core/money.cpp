/*
 * Turns a double into amount text. The value is rounded half to even first, its digits are written
 * without a sign, and the sign, dollar mark and thousands commas are placed around them
 * afterwards. The dollar forms share one path and show the absent mark for a missing or non-finite
 * amount, while the plain and CSV forms give empty text for a non-finite one.
 */
#include "app/core/money.h"

#include "app/core/rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cw::money {

namespace {

// Digits of |value| rounded half to even, with a '.' and `decimals` decimals; the sign
// is returned apart so that callers can place it.
QString unsigned_digits(double value, int decimals, bool& negative) {
    decimals = std::clamp(decimals, 0, 300);
    double rounded = round_half_even(value, decimals);
    // The sign is taken from the rounded value, so -0.004 at two decimals reads 0.00 without a
    // minus.
    negative = std::signbit(rounded) && rounded != 0.0;
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(rounded), std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return QString();
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

QString grouped(const QString& digits) {
    int point = digits.indexOf('.');
    int int_len = point < 0 ? static_cast<int>(digits.size()) : point;
    QString out;
    out.reserve(digits.size() + int_len / 3);
    for (int i = 0; i < int_len; ++i) {
        // A comma goes where a multiple of three whole digits is left: 1234567 has seven, so
        // before the digits at 1 and 4, giving 1,234,567.
        if (i > 0 && (int_len - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    if (point >= 0) out += QStringView(digits).mid(point);
    return out;
}

QString dollars(double amount, int decimals) {
    if (!std::isfinite(amount)) return QString::fromUtf16(ABSENT);
    bool negative = false;
    QString digits = grouped(unsigned_digits(amount, decimals, negative));
    return (negative ? QStringLiteral("$-") : QStringLiteral("$")) + digits;
}

}  // namespace

QString usd(double amount) { return dollars(amount, 2); }

QString usd(const std::optional<double>& amount) {
    return amount ? usd(*amount) : QString::fromUtf16(ABSENT);
}

QString usd_whole(double amount) { return dollars(amount, 0); }

QString usd_whole(const std::optional<double>& amount) {
    return amount ? usd_whole(*amount) : QString::fromUtf16(ABSENT);
}

QString fixed(double value, int decimals) {
    if (!std::isfinite(value)) return QString();
    bool negative = false;
    QString digits = unsigned_digits(value, decimals, negative);
    return negative ? QLatin1Char('-') + digits : digits;
}

QString csv_amount(double amount) { return fixed(amount, 2); }

}  // namespace cw::money
