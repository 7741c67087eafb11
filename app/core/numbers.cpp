/*
 * Converts quantities to text and typed text to figures, and checks figures before they are
 * stored: display rounds, typed input falls back to 0, and the checks throw rather than alter a
 * value.
 */
#include "app/core/numbers.h"

#include "app/core/rounding.h"

#include <QLocale>

#include <cmath>
#include <stdexcept>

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

double typed_amount(const QString& text) {
    QString bare = text;
    bare.remove(QLatin1Char('$')).remove(QLatin1Char(','));
    bool ok = false;
    // Trimming comes after the removal, so the space left by "$ 5" does no harm.
    const double value = QLocale::c().toDouble(bare.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

double checked(double value, const QString& what, Sign sign) {
    // This test comes first because NaN < 0 is false: the sign test below would let NaN through.
    if (!std::isfinite(value)) throw std::invalid_argument((what + QStringLiteral(" is not a number.")).toStdString());
    if (sign == Sign::NonNegative && value < 0)
        throw std::invalid_argument((what + QStringLiteral(" cannot be negative.")).toStdString());
    return value;
}

std::optional<double> checked(std::optional<double> value, const QString& what, Sign sign) {
    // An absent figure is accepted and stays absent, whatever the sign rule.
    if (!value) return value;
    return checked(*value, what, sign);
}

}  // namespace cw::numbers
