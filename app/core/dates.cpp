#include "app/core/dates.h"

#include "app/core/rounding.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace cw::dates {

namespace {

std::optional<QDate> parse_iso(const QString& text) {
    QString head = text.left(10);
    if (head.size() != 10 || head[4] != '-' || head[7] != '-') return std::nullopt;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (head[i] < '0' || head[i] > '9') return std::nullopt;
    QDate d(head.left(4).toInt(), head.mid(5, 2).toInt(), head.mid(8, 2).toInt());
    if (!d.isValid()) return std::nullopt;
    return d;
}

}  // namespace

std::optional<QDate> to_date(const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    auto d = parse_iso(value);
    if (!d) throw std::invalid_argument(("Invalid date: '" + value + "'").toStdString());
    return d;
}

std::optional<QDate> to_date(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    return to_date(*value);
}

std::optional<QDate> to_date(const db::Value& value) {
    if (value.is_null()) return std::nullopt;
    return to_date(value.as_text());
}

std::optional<QDate> to_date_or_none(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) return std::nullopt;
    return parse_iso(*value);
}

long long whole_days(double days) {
    if (!std::isfinite(days)) throw std::invalid_argument("Invalid number of days.");
    // Resolve to microseconds first (what a day count can mean), then drop the fraction
    // of a day, counting down as the calendar does for negative spans.
    // Bounded first, so neither the product nor the cast below can leave the range of its type.
    const double bounded = std::clamp(days, -static_cast<double>(MAX_WHOLE_DAYS), static_cast<double>(MAX_WHOLE_DAYS));
    double micros = round_half_even(bounded * 86400e6, 0);
    return static_cast<long long>(std::floor(micros / 86400e6));
}

bool in_iso_range(const QDate& date) { return date.isValid() && date.year() >= 1 && date.year() <= 9999; }

QDate add_days(const QDate& date, double days) { return date.addDays(whole_days(days)); }

QString iso(const QDate& date) { return date.toString(Qt::ISODate); }

namespace {
// The fixed day as a Julian day number, 0 when the local clock applies. Atomic because
// workers read the date too.
std::atomic<long long> fixed_julian{0};
}  // namespace

QDate today() {
    const long long fixed = fixed_julian.load();
    return fixed != 0 ? QDate::fromJulianDay(fixed) : QDate::currentDate();
}

QDate today_or(const std::optional<QDate>& today) { return today ? *today : dates::today(); }

FixedToday::FixedToday(const QDate& day) : previous_(fixed_julian.exchange(day.toJulianDay())) {}

FixedToday::~FixedToday() { fixed_julian.store(previous_); }

QString month_label(const QDate& date) {
    return QStringLiteral("%1-%2").arg(date.year(), 4, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
}

std::optional<QString> add_months(const QString& label, long long months) {
    static const QRegularExpression shape(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const auto match = shape.match(label);
    if (!match.hasMatch() || months > 120000 || months < -120000) return std::nullopt;
    const long long month = match.captured(2).toLongLong();
    if (month < 1 || month > 12) return std::nullopt;
    // Floor division keeps the year right on either side of January.
    const long long index = month + months - 1;
    const long long year_shift = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const long long year = match.captured(1).toLongLong() + year_shift;
    if (year < 1 || year > 9999) return std::nullopt;
    const long long new_month = index - year_shift * 12 + 1;
    return QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(new_month, 2, 10, QLatin1Char('0'));
}

QDate add_months(const QDate& day, int months) {
    const long long index = static_cast<long long>(day.year()) * 12 + (day.month() - 1) + months;
    const long long year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const int month = static_cast<int>(index - year * 12) + 1;
    const QDate first(static_cast<int>(year), month, 1);
    return QDate(static_cast<int>(year), month, std::min(day.day(), first.daysInMonth()));
}

std::vector<QString> month_window(int months, const QDate& today) {
    const int n = std::max(months, 1);
    const QString current = month_label(today);
    std::vector<QString> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int k = n - 1; k >= 0; --k) out.push_back(add_months(current, -k).value_or(current));
    return out;
}

}  // namespace cw::dates
