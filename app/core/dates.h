// Dates as the engines read and compute them: ISO 'YYYY-MM-DD' text in the database,
// QDate in computations.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace cw::dates {

// The engines' date parser: reads the first ten characters as 'YYYY-MM-DD'.
// Missing (nullopt, NULL or empty text) gives nullopt; text that is not such a date
// throws std::invalid_argument naming the value ("Invalid date: '2026-02-30'").
std::optional<QDate> to_date(const std::optional<QString>& value);
std::optional<QDate> to_date(const QString& value);
std::optional<QDate> to_date(const db::Value& value);

// A stored date as a computation over many rows takes it: parsed where the row is read,
// without making its text. Missing (NULL or empty text) is none; a text that is not a date is
// kept and throws where the date is taken, as to_date does, so a row that is passed over
// never fails the computation.
class StoredDate {
public:
    StoredDate() = default;
    // The column's UTF-8 bytes (NULL as none).
    static StoredDate of(std::string_view utf8);
    static StoredDate of(const std::optional<QString>& text);
    // to_date of the stored text.
    std::optional<QDate> get() const;

private:
    QDate date_;
    QString bad_;  // the text that is not a date
};

// Like to_date, but unparsable text counts as missing (for the lenient readers).
std::optional<QDate> to_date_or_none(const std::optional<QString>& value);
// The same on a column's UTF-8 bytes (NULL and empty text are missing), read in place.
std::optional<QDate> to_date_or_none(std::string_view utf8);

// Which number comes first in a date written with slashes or dashes, such as 03/04/2026.
enum class DayOrder { MonthFirst, DayFirst };

// A date as people and other programs write it, read as 'YYYY-MM-DD' text; none when the
// text is blank or no form fits. First fit wins:
// - the first ten characters as ISO 8601: 'YYYY-MM-DD' (a time may follow), the basic
//   'YYYYMMDD', or a week date 'YYYY-Www-D' / 'YYYYWwwD' ('YYYY-Www' alone is its Monday);
// - the text up to its first blank or 'T' as month/day/year (four or two digits), year-month-
//   day, month-day-year, then day/month/year, with one- or two-digit months and days; a
//   two-digit year from 69 lies in the 1900s, below it in the 2000s. With DayOrder::DayFirst
//   the day comes first in every form that has a year last;
// - a month's name or its three-letter abbreviation, the day, a comma and the year, in any
//   letter case ("March 15, 2025").
// Only days ISO text can write (years 1 to 9999) come back.
std::optional<QString> to_iso(const QString& text, DayOrder order = DayOrder::MonthFirst);

// Adds a possibly fractional number of days; the fraction is dropped, without losing
// a day to floating-point error: 20.999999999999996 days is 21 days. A result beyond the
// calendar QDate can hold is the null date (see in_iso_range).
QDate add_days(const QDate& date, double days);
// The whole days a fractional count stands for, by the same rule. A count beyond
// MAX_WHOLE_DAYS either way stands for that bound: far past any date, and never a cast
// out of range. A count that is not finite throws std::invalid_argument.
long long whole_days(double days);
inline constexpr long long MAX_WHOLE_DAYS = 10'000'000'000'000LL;  // some 27 billion years

// Whether `date` is a day ISO text can write: valid, in the years 1 to 9999.
bool in_iso_range(const QDate& date);

// 'YYYY-MM-DD'.
QString iso(const QDate& date);
// Months as 'YYYY-MM' labels. `add_months` moves the year by floor division, so going back
// from January lands in December of the year before; text that is no such label gives
// nullopt. `month_window` is the `months` labels ending with the month of `today`, oldest
// first; fewer than 1 counts as 1.
QString month_label(const QDate& date);
// `day` moved by `months` calendar months either way, keeping its day of the month clamped to
// the last day of a shorter month: January 31 plus one month is the end of February.
QDate add_months(const QDate& day, int months);
std::optional<QString> add_months(const QString& label, long long months);
std::vector<QString> month_window(int months, const QDate& today);

// The local date: the clock every engine reads when a caller passes no day, and what "the
// real date" of a computation means. A `FixedToday` replaces it while it lives.
QDate today();
// The caller's `today` when given, else `today()`.
QDate today_or(const std::optional<QDate>& today);

// Fixes `today()` to one day for its lifetime (tests, and reproducing a day's figures), so
// computations that pin part of their work to the real date can be checked on a known day.
// Not nested: the previous day, or the local clock, comes back on destruction.
class FixedToday {
public:
    explicit FixedToday(const QDate& day);
    ~FixedToday();
    FixedToday(const FixedToday&) = delete;
    FixedToday& operator=(const FixedToday&) = delete;

private:
    long long previous_;
};

}  // namespace cw::dates
