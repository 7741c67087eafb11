// Dates as the engines read and compute them: ISO 'YYYY-MM-DD' text in the database,
// QDate in computations.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <optional>

namespace cw::dates {

// The engines' date parser: reads the first ten characters as 'YYYY-MM-DD'.
// Missing (nullopt, NULL or empty text) gives nullopt; text that is not such a date
// throws std::invalid_argument naming the value ("Invalid date: '2026-02-30'").
std::optional<QDate> to_date(const std::optional<QString>& value);
std::optional<QDate> to_date(const QString& value);
std::optional<QDate> to_date(const db::Value& value);

// Like to_date, but unparsable text counts as missing (for the lenient readers).
std::optional<QDate> to_date_or_none(const std::optional<QString>& value);

// Adds a possibly fractional number of days; the fraction is dropped, without losing
// a day to floating-point error: 20.999999999999996 days is 21 days.
QDate add_days(const QDate& date, double days);
// The whole days a fractional count stands for, by the same rule.
long long whole_days(double days);

// 'YYYY-MM-DD'.
QString iso(const QDate& date);
// The local date, or the caller's `today` when given.
QDate today_or(const std::optional<QDate>& today);

}  // namespace cw::dates
