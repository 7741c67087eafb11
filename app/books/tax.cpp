/*
 * Derives a year's tax figures from the books and compares 1099-K forms with recorded sales.
 * year_estimate chains the parts: schedule_c_summary supplies profit and receipts, the BTC gains
 * are added, and estimated_tax, which reads no database, does the arithmetic. The 1099-K functions
 * store, list and delete forms, and reconcile_1099k sets them against sales by payment method,
 * matching on the processor's name. Years given by callers pass through tax_year, so queries and
 * results share one trimmed four-digit form.
 */
#include "app/books/tax.h"

#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/text.h"
#include "app/core/vocab.h"

#include <algorithm>
#include <stdexcept>

namespace cw::tax {

const QStringList QUARTER_DUE{"Apr 15", "Jun 15", "Sep 15", "Jan 15"};
const QString UNCATEGORIZED = QStringLiteral("(uncategorized)");

QString tax_year(const QString& year) {
    const QString t = year.trimmed();
    // Only ASCII digits count: " 2025 " gives "2025", while "25" and digits of other scripts are
    // refused.
    bool digits = t.size() == 4;
    for (QChar c : t) digits = digits && c >= '0' && c <= '9';
    if (!digits || t == QLatin1String("0000"))
        throw std::invalid_argument(
            QStringLiteral("\"%1\" is not a tax year: give the year in four digits, such as 2025.").arg(year).toStdString());
    return t;
}

// Goes through the text check, so 25 or 20250 is refused here too.
QString tax_year(int year) { return tax_year(QString::number(year)); }

// ---------------------------------------------------------------- Schedule C

ScheduleC schedule_c_summary(db::Connection& conn, const QString& year) {
    ScheduleC out;
    out.year = tax_year(year);
    const auto pnl = finance::period_pnl(conn, finance::Period(out.year));
    out.gross_receipts = pnl.cash_in;
    out.cogs = pnl.cogs;
    out.expenses = pnl.expenses;
    // Taken from the books as it stands, not worked out again from the three figures above.
    out.net_profit = pnl.net;
    // The books keep NULL and empty categories apart, both labelled UNCATEGORIZED; on the form
    // they are one line, so the totals are summed by label.
    for (const auto& c : pnl.by_category)
        if (c.kind == vocab::KINDS[2]) out.expense_categories[c.category] += c.amount;
    return out;
}

ScheduleC schedule_c_summary(db::Connection& conn, int year) { return schedule_c_summary(conn, QString::number(year)); }

// ---------------------------------------------------------------- estimated tax

TaxEstimate estimated_tax(const TaxInputs& in) {
    using numbers::Sign;
    // Profit and gains may be losses, hence Sign::Any; the rates, the wage base and last year's
    // tax may not be negative.
    const double net = numbers::checked(in.net_profit, QStringLiteral("The net profit"), Sign::Any);
    const double st = numbers::checked(in.short_term_gain, QStringLiteral("The short-term gain"), Sign::Any);
    const double lt = numbers::checked(in.long_term_gain, QStringLiteral("The long-term gain"), Sign::Any);
    const double rate = numbers::checked(in.income_tax_rate, QStringLiteral("The income-tax rate"));
    const double ltcg = numbers::checked(in.ltcg_rate, QStringLiteral("The long-term rate"));
    const double base_cap = numbers::checked(in.ss_wage_base, QStringLiteral("The social-security wage base"));
    const auto prior = numbers::checked(in.prior_year_tax, QStringLiteral("Last year's tax"));
    const double harbor_share = numbers::checked(in.safe_harbor_pct, QStringLiteral("The safe-harbor share"));
    const auto gross = numbers::checked(in.gross_receipts, QStringLiteral("The gross receipts"), Sign::Any);

    TaxEstimate out;
    // A loss counts as zero: it brings no self-employment tax and does not offset gains further
    // down.
    const double profit = std::max(0.0, net);
    const double se_base = profit * SE_NET_FACTOR;
    // The wage base caps the social-security part only. With a base of 200,000 and a cap of
    // 150,000, SE_SS_RATE applies to 150,000 and SE_MEDICARE_RATE to the full 200,000.
    out.se_tax = std::min(se_base, base_cap) * SE_SS_RATE + se_base * SE_MEDICARE_RATE;
    out.half_se_deduction = out.se_tax * 0.5;
    // Each part is floored at zero by itself, so a short-term loss does not lower the profit:
    // profit 10,000, deduction 700 and a short-term loss of 2,000 leave 9,300.
    const double ordinary = std::max(0.0, profit - out.half_se_deduction) + std::max(0.0, st);
    out.income_tax = ordinary * rate + std::max(0.0, lt) * ltcg;
    out.total_tax = out.se_tax + out.income_tax;
    // No figure, or a zero, for last year means no safe harbor; a harbor of 0 would win the min
    // below and make the required payment 0.
    if (prior && *prior != 0.0) out.safe_harbor = *prior * harbor_share;
    // The smaller amount is enough: a total of 12,000 against last year's 10,000 at a share of 1.1
    // requires 11,000, or 2,750 a quarter.
    out.required_annual = out.safe_harbor ? std::min(out.total_tax, *out.safe_harbor) : out.total_tax;
    out.per_quarter = out.required_annual / 4.0;
    out.quarters = QUARTER_DUE;
    // A fraction, not a percentage: 3,000 of tax on 20,000 of receipts gives 0.15. Left unset
    // without receipts, which also avoids dividing by zero.
    if (gross && *gross != 0.0) out.set_aside_pct = out.total_tax / *gross;
    return out;
}

YearEstimate year_estimate(db::Connection& conn, const YearEstimateInput& in) {
    YearEstimate out;
    // Comes first because the gains below use its checked year and the estimate its profit and
    // receipts.
    out.books = schedule_c_summary(conn, in.year);
    // The BTC Gains page's chosen method is not read: the estimate is always first in, first out.
    const auto gains = btc::realized_gains(conn, finance::Period(out.books.year), QStringLiteral("fifo"));
    out.short_term_gain = gains.terms.short_term_gain;
    out.long_term_gain = gains.terms.long_term_gain;
    // ss_wage_base is not passed, so the estimate uses the default that TaxInputs gives it.
    out.estimate = estimated_tax({.net_profit = out.books.net_profit,
                                  .short_term_gain = out.short_term_gain,
                                  .long_term_gain = out.long_term_gain,
                                  .income_tax_rate = in.income_tax_rate,
                                  .ltcg_rate = in.ltcg_rate,
                                  .prior_year_tax = in.prior_year_tax,
                                  .safe_harbor_pct = in.safe_harbor_pct,
                                  .gross_receipts = out.books.gross_receipts});
    return out;
}

// ---------------------------------------------------------------- 1099-K forms

std::int64_t add_1099k(db::Connection& conn, const Form1099kInput& form) {
    // The year, processor and gross are all checked before the unit opens, so a refused form
    // writes nothing.
    const QString year = tax_year(form.tax_year);
    if (!vocab::PROCESSORS_1099K.contains(form.processor))
        throw std::invalid_argument(QStringLiteral("A 1099-K comes from %1, not from \"%2\".")
                                        .arg(vocab::PROCESSORS_1099K.join(QStringLiteral(", ")), form.processor)
                                        .toStdString());
    const double gross = numbers::checked(form.gross_reported, QStringLiteral("The 1099-K gross"));
    const auto notes = form.notes ? text::trimmed_or_none(*form.notes) : std::nullopt;

    db::UnitOfWork unit(conn);
    conn.exec("INSERT INTO form_1099k(tax_year, processor, gross_reported, notes) VALUES(?, ?, ?, ?)",
              {year, form.processor, gross, notes});
    // Read straight after the insert, before another one on this connection can change it.
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

std::vector<Form1099k> list_1099k(db::Connection& conn, const std::optional<QString>& year) {
    // reconcile_1099k relies on this order by processor to find the first form of each one.
    const auto rows = year ? conn.query("SELECT * FROM form_1099k WHERE tax_year = ? ORDER BY processor, id",
                                        {tax_year(*year)})
                           : conn.query("SELECT * FROM form_1099k ORDER BY tax_year DESC, processor, id");
    std::vector<Form1099k> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back({.id = r.integer("id"),
                       .tax_year = r.text("tax_year"),
                       .processor = r.text("processor"),
                       .gross_reported = r.real("gross_reported"),
                       .notes = r.opt_text("notes"),
                       .created_at = r.opt_text("created_at")});
    return out;
}

int delete_1099k(db::Connection& conn, std::int64_t form_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM form_1099k WHERE id = ?", {form_id});
    // 0 when no form has this id, which is not treated as an error.
    const int deleted = conn.changes();
    unit.commit();
    return deleted;
}

namespace {

std::optional<QString> warning_for(const QString& processor, int forms, double gross, double recorded) {
    // Tested first because a gross with no sales would also pass the gap test below and get the
    // wrong wording.
    if (recorded <= EPS && gross > EPS) {
        const QString reports = forms == 1 ? QStringLiteral("a 1099-K reports")
                                           : QStringLiteral("%1 1099-Ks report").arg(forms);
        return QStringLiteral("%1: %2 %3 but no %1 sales are recorded \u2014 add them, or the IRS sees it all as "
                              "unreported income.")
            .arg(processor, reports, money::usd(gross));
    }
    // Only a gross above the books warns: 5,200 against 5,000 reports a gap of 200, while sales
    // above the gross are left alone.
    if (gross - recorded > EPS)
        return QStringLiteral("%1: 1099-K gross is %2 above your recorded %1 sales \u2014 explain it (refunds, "
                              "personal transfers) or you'll overpay on the difference.")
            .arg(processor, money::usd(gross - recorded));
    return std::nullopt;
}

}  // namespace

Reconciliation reconcile_1099k(db::Connection& conn, const QString& year) {
    Reconciliation out;
    out.tax_year = tax_year(year);
    const auto by_method = finance::sales_by_method(conn, finance::Period(out.tax_year));
    const auto forms = list_1099k(conn, out.tax_year);

    // The forms of one processor are adjacent (by processor): their gross is summed first.
    std::map<QString, std::pair<int, double>> per_processor;  // forms, summed gross
    for (const auto& f : forms) {
        auto& [count, gross] = per_processor[f.processor];
        ++count;
        gross += f.gross_reported;
    }
    // A processor without recorded sales has no entry in the map and counts as 0.
    auto sales_of = [&](const QString& method) {
        const auto it = by_method.find(method);
        return it == by_method.end() ? 0.0 : it->second;
    };

    for (std::size_t i = 0; i < forms.size(); ++i) {
        const auto& f = forms[i];
        const auto& [count, gross] = per_processor[f.processor];
        // Works only because the forms of one processor are adjacent in the list.
        const bool first = i == 0 || forms[i - 1].processor != f.processor;
        const double recorded = sales_of(f.processor);
        // The difference is the processor's, not the form's: forms of 3,000 and 2,000 against
        // 4,500 of sales both show 500.
        out.rows.push_back({.form_id = f.id,
                            .processor = f.processor,
                            .gross_reported = f.gross_reported,
                            .recorded_sales = recorded,
                            .difference = gross - recorded,
                            .forms_of_processor = count,
                            .first_of_processor = first});
        out.total_1099k_gross += f.gross_reported;
        // Sales belong to the processor, so they are added, and a warning given, once; a second
        // form would otherwise count the same sales again.
        if (!first) continue;
        out.total_recorded_on_those_methods += recorded;
        if (auto w = warning_for(f.processor, count, gross, recorded)) out.warnings << *w;
    }
    // Negative when the books hold more than the forms; sales by methods without a form are left
    // out of it.
    out.net_gap = out.total_1099k_gross - out.total_recorded_on_those_methods;
    // Total sales cover every method, with or without a form; those without one are also listed
    // separately.
    for (const auto& [method, total] : by_method) {
        out.total_sales += total;
        if (!per_processor.contains(method)) out.income_without_1099k[method] = total;
    }
    return out;
}

}  // namespace cw::tax
