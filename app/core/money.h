// Money as the operator reads it: on pages, in dialogs and documents, and in CSV files.
// Every page and export formats amounts here, so that they agree everywhere and do not
// depend on the machine's locale.
#pragma once

#include <QString>

#include <optional>

namespace cw::money {

// "$" and the amount with thousands separators and two decimals, for tables, lists and
// documents: 1234.5 → "$1,234.50", -1234.5 → "$-1,234.50". Absent → "—".
QString usd(double amount);
QString usd(const std::optional<double>& amount);

// The same in whole dollars, for stat cards and summary panels: 1234.5 → "$1,234".
QString usd_whole(double amount);
QString usd_whole(const std::optional<double>& amount);

// An amount in a CSV file: two decimals, no separator, a leading minus: "-1234.50".
QString csv_amount(double amount);

// A plain number with exactly `decimals` decimals, no separator, a leading minus
// (BTC amounts take 8).
QString fixed(double value, int decimals);

// The mark of an absent figure.
inline constexpr char16_t ABSENT[] = u"—";

}  // namespace cw::money
