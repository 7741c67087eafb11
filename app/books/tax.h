// Tax figures from the books, for a sole proprietor filing a Schedule C: the year in Schedule C
// terms, a rough federal estimate of self-employment and income tax with the quarterly 1040-ES
// payment and the share of every sale to set aside, and the 1099-K forms the payment apps issue
// set against the sales booked through each app. Everything is local; the operator types each
// form's gross. Figures are never rounded here: the dialogs round for display.
#pragma once

#include "app/core/db.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace cw::tax {

inline constexpr double SE_NET_FACTOR = 0.9235;           // share of net profit subject to SE tax
inline constexpr double SE_SS_RATE = 0.124;               // its social-security part
inline constexpr double SE_MEDICARE_RATE = 0.029;         // its Medicare part
inline constexpr double DEFAULT_SS_WAGE_BASE = 176100.0;  // where the social-security part stops
extern const QStringList QUARTER_DUE;                     // 'Apr 15', 'Jun 15', 'Sep 15', 'Jan 15'
// Half a cent: a form's gross and the recorded sales closer than this agree.
inline constexpr double EPS = 0.005;

// The label of expenses booked without a category, NULL and empty alike.
extern const QString UNCATEGORIZED;

// A tax year is four digits ("2025"): anything else is refused with a sentence
// (std::invalid_argument), so a mistyped year never selects a month or a day of the books.
QString tax_year(const QString& year);
QString tax_year(int year);

// ---------------------------------------------------------------- Schedule C

struct ScheduleC {
    QString year{};
    double gross_receipts = 0;  // the year's sales
    double cogs = 0;            // its purchases
    double expenses = 0;
    double net_profit = 0;      // gross receipts − cogs − expenses
    // Expense total per category; a NULL or empty category under UNCATEGORIZED, summed as one.
    std::map<QString, double> expense_categories{};
};

// The calendar year of the books by `txn_date`.
ScheduleC schedule_c_summary(db::Connection& conn, const QString& year);
ScheduleC schedule_c_summary(db::Connection& conn, int year);

// ---------------------------------------------------------------- estimated tax

struct TaxInputs {
    double net_profit = 0;
    double short_term_gain = 0;
    double long_term_gain = 0;
    double income_tax_rate = 0.12;  // the marginal rate, as a fraction
    double ltcg_rate = 0.15;
    double ss_wage_base = DEFAULT_SS_WAGE_BASE;
    std::optional<double> prior_year_tax{};  // last year's total tax; none or 0: no safe harbor
    double safe_harbor_pct = 1.1;            // the share of last year's tax that is safe, as a fraction
    std::optional<double> gross_receipts{};  // none or 0: no share to set aside
};

struct TaxEstimate {
    double se_tax = 0;
    double income_tax = 0;  // on the business profit and the crypto gains
    double total_tax = 0;
    double half_se_deduction = 0;
    std::optional<double> safe_harbor{};  // last year's tax × the safe-harbor share
    double required_annual = 0;           // the lower of the total and the safe harbor
    double per_quarter = 0;               // required_annual ÷ 4, for each due date
    QStringList quarters{};               // QUARTER_DUE
    std::optional<double> set_aside_pct{};  // total tax ÷ gross receipts, as a fraction
};

// The estimate; reads nothing. A loss gives no self-employment tax, and a loss on gains
// neither adds nor subtracts. A figure that is no finite number, or a negative rate, wage base
// or prior tax, is refused with a sentence (std::invalid_argument).
TaxEstimate estimated_tax(const TaxInputs& inputs);

// What the estimated-tax dialog shows for one year: the year's books, its realized BTC gains
// (first in, first out over the whole history) and the estimate made of them.
struct YearEstimateInput {
    QString year{};
    double income_tax_rate = 0.12;
    double ltcg_rate = 0.15;
    std::optional<double> prior_year_tax{};
    double safe_harbor_pct = 1.1;
};
struct YearEstimate {
    ScheduleC books{};
    double short_term_gain = 0;
    double long_term_gain = 0;
    TaxEstimate estimate{};
};
YearEstimate year_estimate(db::Connection& conn, const YearEstimateInput& input);

// ---------------------------------------------------------------- 1099-K forms

struct Form1099kInput {
    QString tax_year{};       // four digits
    QString processor{};      // one of PROCESSORS_1099K
    double gross_reported = 0;  // USD, finite and not negative
    std::optional<QString> notes{};  // trimmed; blank is stored as NULL
};

struct Form1099k {
    std::int64_t id = 0;
    QString tax_year{};
    QString processor{};
    double gross_reported = 0;
    std::optional<QString> notes{};
    std::optional<QString> created_at{};
};

// Stores one received form and returns its id; commits when it is the outermost unit. A year,
// processor or gross that cannot be stored truthfully is refused with a sentence first.
std::int64_t add_1099k(db::Connection& conn, const Form1099kInput& form);
// Every form, by tax year descending, then processor; with a year, that year's by processor
// (forms of one processor in the order they were entered).
std::vector<Form1099k> list_1099k(db::Connection& conn, const std::optional<QString>& tax_year = std::nullopt);
// Deletes one form; returns how many went (0 or 1).
int delete_1099k(db::Connection& conn, std::int64_t form_id);

// One form set against the sales of its processor. The forms of one processor and year count
// together: the processor's sales are set against their summed gross once.
struct ReconcileRow {
    std::int64_t form_id = 0;
    QString processor{};
    double gross_reported = 0;  // this form's
    double recorded_sales = 0;  // the year's sales booked under the processor's method
    double difference = 0;      // the processor's summed gross − recorded sales
    int forms_of_processor = 1;  // how many forms of the year name the processor
    bool first_of_processor = true;  // the first of them, which carries the sales and the gap
};

struct Reconciliation {
    QString tax_year{};
    std::vector<ReconcileRow> rows{};  // one per form, by processor
    double total_1099k_gross = 0;
    double total_recorded_on_those_methods = 0;  // each processor's sales counted once
    double net_gap = 0;                          // total gross − total recorded
    // The year's sales of every method that no form names ("(unspecified)" for sales without one).
    std::map<QString, double> income_without_1099k{};
    double total_sales = 0;
    QStringList warnings{};  // at most one per processor, in the order of the rows
};

Reconciliation reconcile_1099k(db::Connection& conn, const QString& tax_year);

}  // namespace cw::tax
