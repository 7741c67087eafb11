// The business's monthly readings: cash (what the books took), earned (each paid delivery's
// sale spread over the months of supply it stands for) and run-rate (what the active clients
// imply today), with growth, retention, at-risk clients, concentration, product margins and
// the cash runway against the next restock.
//
// Everything reads only and recomputes from the database, except `snapshot_projection`.
// Money is dollars per month as real numbers, unrounded unless said; percentages run 0 to 100.
// A figure that cannot be computed is nullopt, never zero. `today` defaults to the real date;
// the run-rate and the clients' consumption rates are always those of the real date.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace cw::reporting {

// Month label ('YYYY-MM') to the dollars earned in it, rounded to cents; every month of the
// `months`-long window ending with the month of `today` has an entry (0.0 when nothing).
std::map<QString, double> earned_revenue_by_month(db::Connection& conn, int months,
                                                  const std::optional<QDate>& today = std::nullopt);

struct MonthPerformance {
    QString month = {};
    int new_actives = 0;  // persons, whatever their stage now, activated in the month
    double cash_in = 0.0;
    double cogs = 0.0;
    double expenses = 0.0;
    double net_cash = 0.0;
    double earned_revenue = 0.0;
    double vials_out = 0.0;  // 'deliver_use' vials
    std::optional<double> projected_revenue = std::nullopt;  // the month's snapshot
    std::optional<double> variance = std::nullopt;           // cash_in − projected_revenue
    std::optional<double> mom_cash_pct = std::nullopt;       // against the row before, inside the window
};

// One row per month of the window, oldest first.
std::vector<MonthPerformance> monthly_performance(db::Connection& conn, int months = 6,
                                                  const std::optional<QDate>& today = std::nullopt);

struct PerformanceSummary {
    double run_rate_revenue = 0.0;
    double run_rate_net = 0.0;
    int active_count = 0;
    double this_month_cash = 0.0;
    double earned_this_month = 0.0;
    double trailing3_avg_cash = 0.0;  // the three months before this one, empty months as 0
    double run_rate_gap = 0.0;        // this_month_cash − run_rate_revenue
};

PerformanceSummary performance_summary(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

struct GrowthMonth {
    QString month = {};
    int new_count = 0;  // persons activated in the month, whatever their stage now
    int churned = 0;    // stage changes from 'active' to 'paused' or 'archived', counted as events
    int net = 0;
    int still_active = 0;  // of the month's new persons, those active now
    std::optional<double> retention_pct = std::nullopt;  // none without new persons
};

std::vector<GrowthMonth> growth_by_month(db::Connection& conn, int months = 6,
                                         const std::optional<QDate>& today = std::nullopt);

struct AtRiskClient {
    std::int64_t person_id = 0;
    QString name = {};
    QString product = {};  // the alert's product code
    double weeks_left = 0.0;
    QString urgency = {};
    double monthly_revenue = 0.0;
};

struct AtRisk {
    std::vector<AtRiskClient> clients = {};  // largest monthly revenue first
    double total_monthly = 0.0;
};

// Active clients with an 'overdue' or 'due_now' reorder alert, each once with their most
// urgent alert.
AtRisk at_risk(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

struct RetentionSummary {
    double avg_tenure_months = 0.0;
    double avg_monthly_revenue = 0.0;
    double ltv = 0.0;
    int active = 0;
    int churned_total = 0;  // persons paused or archived
};

RetentionSummary retention_summary(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

struct ClientShare {
    QString name = {};
    double revenue = 0.0;
    double share = 0.0;
};

struct ProductShare {
    QString code = {};
    double revenue = 0.0;
    double share = 0.0;
};

struct Concentration {
    double total = 0.0;
    std::vector<ClientShare> clients = {};  // revenue above 0, largest first
    double top1_share = 0.0;
    double top3_share = 0.0;
    double distributor_share = 0.0;
    std::vector<ProductShare> by_product = {};
};

Concentration concentration(db::Connection& conn);

struct ProductMargin {
    QString code = {};
    QString name = {};
    int clients = 0;
    double revenue = 0.0;
    double gross = 0.0;
    double vials = 0.0;
    double margin_pct = 0.0;
    double rev_share = 0.0;
    double gross_share = 0.0;
};

// Per product code, the active clients' primary products only, largest gross first.
std::vector<ProductMargin> product_margin(db::Connection& conn);

struct RestockItem {
    QString code = {};
    double vials = 0.0;
    long long kits = 0;
    double cost = 0.0;
    QString status = {};
};

struct CashRunway {
    double cash_on_hand = 0.0;
    double starting_cash = 0.0;
    double monthly_net = 0.0;  // the mean net of the three months before this one
    std::optional<double> runway_months = std::nullopt;
    double restock_cost = 0.0;  // items plus one flat shipping charge when there are any
    std::vector<RestockItem> restock_items = {};
    double cash_after_restock = 0.0;
    bool covered = false;
};

CashRunway cash_runway(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// Records today's run-rate for the month of `today` (one row per month, the last taking
// wins) in one unit that joins a caller's, and returns the month's label.
QString snapshot_projection(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// The setting starting_cash as a number (0 when missing, empty or not a number).
double starting_cash(db::Connection& conn);
// Stores the cash held before the books began (as a real's text, "2500.0"); a value that is
// not a finite number, or is negative, is refused with a sentence and nothing is stored.
void set_starting_cash(db::Connection& conn, double value);

// ---------------------------------------------------------------- focus list and report

// One plain-text sentence of what to look at this week.
struct FocusItem {
    QString severity = {};  // 'good', 'info' or 'warn'
    QString text = {};

    bool operator==(const FocusItem&) const = default;
};

// The focus items in rule order (overdue reorders, cash against run-rate, net growth,
// concentration, volume against margin, the next restock or the runway); never empty.
std::vector<FocusItem> narrative(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// Everything the Reporting page shows, each reading computed once (months and growth over
// six months, oldest first).
struct Readout {
    PerformanceSummary summary = {};
    std::vector<MonthPerformance> months = {};
    std::vector<GrowthMonth> growth = {};
    RetentionSummary retention = {};
    AtRisk risk = {};
    std::vector<FocusItem> focus = {};
    Concentration concentration = {};
    std::vector<ProductMargin> margins = {};
    CashRunway runway = {};
};

Readout readout(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);
// The same without the focus list (reporting_report.cpp makes it from these readings).
Readout readout_of(db::Connection& conn, const QDate& today);

// The whole report as one HTML document for Qt's rich text; every stored text escaped.
// `unit_label` heads the column of vials delivered ("Units" in dose-free mode).
QString report_html(db::Connection& conn, const std::optional<QDate>& today = std::nullopt,
                    const QString& unit_label = QStringLiteral("Vials"));

// The runway as the cards show it: "<months with one decimal> mo", "cash-flow +" while the
// trailing net is not negative, "—" when burning with no cash left.
QString runway_text(const CashRunway& runway);

// "copperwynde-report-<ISO date>.pdf".
QString report_file_name(const QDate& today);

// The report for today on A4, with the unit label of the current mode, written through a
// temporary file renamed at the end and polling `progress` between pages; a failure throws
// std::runtime_error with html_pdf::write_pdf's sentence, a cancel cw::Cancelled, each with
// nothing written at `path`.
void write_report_pdf(db::Connection& conn, const QString& path, const Progress& progress = Progress::none());

}  // namespace cw::reporting
