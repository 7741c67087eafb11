// The focus list and the business report: the readings of reporting.cpp in words and as one
// HTML document.
#include "app/clients/reporting.h"

#include "app/core/dates.h"
#include "app/core/html_pdf.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cw::reporting {

namespace {

// These strings go into style attributes as they stand, so each must remain a complete CSS colour.
// NAVY serves both as heading text and as the background behind white table headers, and a lighter
// value there would make the headers unreadable.
const QString NAVY = QStringLiteral("#0C1322");
const QString BRASS = QStringLiteral("#D2A24C");
const QString MUTED = QStringLiteral("#5D6B7E");
const QString GOOD = QStringLiteral("#15803d");
const QString WARN = QStringLiteral("#b91c1c");
const QString INFO = QStringLiteral("#334155");
const QString ALTERNATE = QStringLiteral("#f6f8fb");
const QString SUBTITLE = QStringLiteral("#93A3BB");

// The least gap between this month's cash and the run-rate worth a word.
constexpr double MIN_CASH_GAP = 50.0;
// The gap threshold is the larger of the two limits. A run-rate of 200 gives 30, so the 50 dollar
// floor decides; a run-rate of 2000 gives 300 and the share decides.
constexpr double CASH_GAP_SHARE = 0.15;
// Compared with a strict less-than, so a runway of exactly 3.0 months raises no warning.
constexpr double RUNWAY_WARN_MONTHS = 3.0;
// Limits the client table only; the top-client and top-3 cards are read from the full
// concentration figures.
constexpr std::size_t REPORT_CLIENTS = 8;

// The function shares its name with the qualifier in money::usd_whole. That works because a name
// before :: is looked up among namespaces and types only.
QString money(double amount) { return money::usd_whole(amount); }
QString money(const std::optional<double>& amount) { return money::usd_whole(amount); }
QString pct(double value) { return numbers::whole_text(value) + QLatin1Char('%'); }
// The sign is chosen from the rounded figure, so -0.4 rounds to zero and takes the plus, while a
// figure that is still negative after rounding gets no prefix here.
QString signed_pct(double value) {
    const double whole = round_half_even(value);
    return (whole >= 0.0 ? QStringLiteral("+") : QString()) + numbers::whole_text(value) + QLatin1Char('%');
}
// Zero reads "+0"; a negative count brings its own minus from QString::number.
QString signed_count(int value) { return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value); }
// Rounding can hide which side of a limit a value is on: a runway of 2.96 months triggers the
// warning below 3 and is still printed as "3.0".
QString one_decimal(double value) { return QString::number(value, 'f', 1); }
// Stored text must pass through here once before it enters the document. card_row and data_table
// do it themselves, so their callers hand over plain text; escaping it beforehand would show the
// entities literally.
QString esc(const QString& text) { return text.toHtmlEscaped(); }

// An unknown severity falls through to the neutral colour, and icon_of falls back to the bullet in
// the same way. A new severity needs a branch in both.
QString colour_of(const QString& severity) {
    if (severity == QLatin1String("good")) return GOOD;
    if (severity == QLatin1String("warn")) return WARN;
    return INFO;
}

// Returns HTML entities, so the result must be inserted unescaped.
QString icon_of(const QString& severity) {
    if (severity == QLatin1String("good")) return QStringLiteral("&#10003;");
    if (severity == QLatin1String("warn")) return QStringLiteral("&#9888;");
    return QStringLiteral("&bull;");
}

// ---- the report's repeated shapes

QString heading(const QString& html) {
    // The title is inserted as HTML, which is why callers write &amp; themselves and must not pass
    // stored text. The second table is the rule under the title: one coloured cell kept thin by
    // its 2px font.
    return QStringLiteral("<h3 style=\"color:%1; margin:18px 0 2px;\">%2</h3>"
                          "<table width=\"100%\" cellspacing=\"0\"><tr><td style=\"background:%3; font-size:2px;\">"
                          "&nbsp;</td></tr></table>")
        .arg(NAVY, html, BRASS);
}

// Widths are whole percentages: seven cards get 14 each, three get 33. The test for an empty list
// avoids a division by zero.
QString card_row(const std::vector<std::pair<QString, QString>>& cards) {
    const int width = cards.empty() ? 100 : static_cast<int>(100 / cards.size());
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"4\"><tr>");
    // All values go into one arg call, which replaces the markers in a single pass. With chained
    // calls, a label or value containing something like "%1" could be taken for a marker. In the
    // width, "%1%" is the marker followed by a literal percent sign.
    for (const auto& [label, value] : cards)
        html += QStringLiteral("<td width=\"%1%\" style=\"background:%2; padding:8px 10px;\">"
                               "<div style=\"color:%3; font-size:9px;\">%4</div>"
                               "<div style=\"color:%5; font-size:15px; font-weight:bold;\">%6</div></td>")
                    .arg(QString::number(width), ALTERNATE, MUTED, esc(label), NAVY, esc(value));
    return html + QStringLiteral("</tr></table>");
}

// An empty colour means the cell gets no colour style of its own. The default lets a row be
// written as {{text}, {text, GOOD}}.
struct Cell {
    QString text;
    QString colour = {};
};

// A data table: `right` marks the right-aligned columns.
QString data_table(const std::vector<QString>& headers, const std::vector<bool>& right,
                   const std::vector<std::vector<Cell>>& rows) {
    // A column without an entry in `right` is left-aligned, so a flag list that is too short
    // shifts nothing and reads nothing out of range.
    auto align = [&](std::size_t i) { return i < right.size() && right[i] ? QStringLiteral("right") : QStringLiteral("left"); };
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>");
    for (std::size_t i = 0; i < headers.size(); ++i)
        html += QStringLiteral("<th align=\"%1\" style=\"background:%2; color:#ffffff; font-size:10px; padding:5px 8px;\">%3</th>")
                    .arg(align(i), NAVY, esc(headers[i]));
    html += QStringLiteral("</tr>");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        html += QStringLiteral("<tr style=\"background:%1;\">").arg(r % 2 == 0 ? QStringLiteral("#ffffff") : ALTERNATE);
        // Each row is written at its own length and is not checked against the headers, so callers
        // must keep the number and order of cells in step with them.
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            const Cell& cell = rows[r][i];
            const QString colour = cell.colour.isEmpty() ? QString() : QStringLiteral(" color:%1;").arg(cell.colour);
            html += QStringLiteral("<td align=\"%1\" style=\"padding:4px 8px; font-size:10px;%2\">%3</td>")
                        .arg(align(i), colour, esc(cell.text));
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}


// Works from readings already taken and never touches the database, so narrative and readout share
// one set of rules. Each rule adds at most one item, which gives a list of one to six. `growth` is
// the single month being judged, not the window.
std::vector<FocusItem> focus_items(const PerformanceSummary& summary, const AtRisk& risk, const GrowthMonth& growth,
                                   const Concentration& shares, const std::vector<ProductMargin>& margins,
                                   const CashRunway& runway) {
    std::vector<FocusItem> items;

    if (!risk.clients.empty())
        items.push_back({"warn", QStringLiteral("%1 client(s) worth %2/mo are overdue to reorder — your biggest lever this week.")
                                     .arg(risk.clients.size())
                                     .arg(money(risk.total_monthly))});

    // The gap is signed: positive when cash is ahead of the run-rate. With a run-rate of 2000 the
    // threshold is 300, so cash of 2300 passes in silence and 2400 is reported as 400 above. A gap
    // that gets through is at least 50 away from zero, so the else branch below is always a
    // shortfall and prints -gap as a positive amount.
    const double gap = summary.run_rate_gap;
    const double threshold = std::max(MIN_CASH_GAP, CASH_GAP_SHARE * summary.run_rate_revenue);
    if (std::fabs(gap) > threshold) {
        if (gap > 0)
            items.push_back({"info", QStringLiteral("Cash this month (%1) is %2 above run-rate — a bulk-buy windfall, not new "
                                                    "growth. Earned income is %3.")
                                         .arg(money(summary.this_month_cash), money(gap), money(summary.earned_this_month))});
        else
            items.push_back({"warn", QStringLiteral("Cash this month is %1 below run-rate — a quiet month. Earned income is %2.")
                                         .arg(money(-gap), money(summary.earned_this_month))});
    }

    // A net of zero says nothing. The negative text lets the number supply its minus, while the
    // positive one spells out the plus.
    if (growth.net < 0)
        items.push_back({"warn", QStringLiteral("Net growth is %1 this month (%2 new, %3 churned) — you're shrinking.")
                                     .arg(growth.net)
                                     .arg(growth.new_count)
                                     .arg(growth.churned)});
    else if (growth.net > 0)
        items.push_back({"good", QStringLiteral("Net growth +%1 this month (%2 new, %3 churned).")
                                     .arg(growth.net)
                                     .arg(growth.new_count)
                                     .arg(growth.churned)});

    // Without revenue the shares say nothing, so the rule is skipped. The single-client test comes
    // first and silences the other: shares of 35 and 70 give only the warning, while 25 and 62
    // give the top-3 note.
    if (shares.total > 0) {
        if (shares.top1_share >= 30.0)
            items.push_back({"warn", QStringLiteral("%1 of revenue rides on your top client — a single loss would gut income.")
                                         .arg(pct(shares.top1_share))});
        else if (shares.top3_share >= 60.0)
            items.push_back({"info", QStringLiteral("Your top 3 clients are %1 of revenue — concentrated; keep them close.")
                                         .arg(pct(shares.top3_share))});
    }

    // Comparing volume with margin takes two products; the size test also guarantees that both
    // searches below return a real element.
    if (margins.size() >= 2) {
        // max_element keeps the first of equals, so a tie goes to the row with more gross.
        const auto volume = std::max_element(margins.begin(), margins.end(),
                                             [](const auto& a, const auto& b) { return a.revenue < b.revenue; });
        const auto leader = std::max_element(margins.begin(), margins.end(),
                                             [](const auto& a, const auto& b) { return a.margin_pct < b.margin_pct; });
        // Silent when one product leads on both counts. With A at 1000 revenue and 40% margin and
        // B at 400 and 60%, A is named for volume and B for margin, "60% vs 40%".
        if (volume->code != leader->code && volume->revenue > 0)
            items.push_back({"info", QStringLiteral("%1 drives volume (%2 of revenue) but %3 is your margin leader (%4 vs %5).")
                                         .arg(volume->code, pct(volume->rev_share), leader->code,
                                              pct(leader->margin_pct), pct(volume->margin_pct))});
    }

    // A restock that cannot be paid for takes precedence, so the two cash warnings never appear
    // together. The runway is looked at when there is nothing to restock or the restock is
    // covered, and an absent runway adds nothing.
    if (runway.restock_cost > 0 && !runway.covered)
        items.push_back({"warn", QStringLiteral("Next restock is ~%1 but you hold ~%2 — short by %3. Collect or delay.")
                                     .arg(money(runway.restock_cost), money(runway.cash_on_hand),
                                          money(runway.restock_cost - runway.cash_on_hand))});
    else if (runway.runway_months && *runway.runway_months < RUNWAY_WARN_MONTHS)
        items.push_back({"warn", QStringLiteral("Cash runway is ~%1 months at the current burn — tighten spending or lift sales.")
                                     .arg(one_decimal(*runway.runway_months))});

    // Must stay the last rule, since it speaks only when every rule above was silent.
    if (items.empty())
        items.push_back({"good", QStringLiteral("Nothing urgent — cash is tracking run-rate, no overdue reorders, and the base "
                                                "is stable.")});
    return items;
}

}  // namespace

// The day is settled once and handed to each dated reading, so a call running over midnight cannot
// mix two days. Concentration and margins take no day.
std::vector<FocusItem> narrative(db::Connection& conn, const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    // growth_by_month lists the oldest month first, so back() is the month of `day`; the other
    // rows of the window are not used here.
    return focus_items(performance_summary(conn, day), at_risk(conn, day), growth_by_month(conn, 3, day).back(),
                       concentration(conn), product_margin(conn), cash_runway(conn, day));
}

// Adds the focus list that readout_of leaves empty, built from the readings already in `r`.
// Calling narrative instead would compute them all a second time.
Readout readout(db::Connection& conn, const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    Readout r = readout_of(conn, day);
    r.focus = focus_items(r.summary, r.risk, r.growth.back(), r.concentration, r.margins, r.runway);
    return r;
}

QString report_html(db::Connection& conn, const std::optional<QDate>& today, const QString& unit_label) {
    const QDate day = dates::today_or(today);
    const Readout r = readout(conn, day);
    const auto& summary = r.summary;
    // Months and growth are copied because the tables show the newest month first while the
    // readings come oldest first; the other readings are only referenced.
    auto months = r.months;
    std::reverse(months.begin(), months.end());
    const auto& focus = r.focus;
    auto growth = r.growth;
    std::reverse(growth.begin(), growth.end());
    const auto& shares = r.concentration;
    const auto& runway = r.runway;
    const auto& retention = r.retention;
    const auto& margins = r.margins;

    QString html = QStringLiteral(
                       "<html><head><title>Copperwynde \u2014 Business Report</title></head><body>"
                       "<table width=\"100%\" cellspacing=\"0\"><tr><td style=\"background:%1; padding:14px 16px;\">"
                       "<span style=\"color:#ffffff; font-size:20px; font-weight:bold;\">Copperwynde</span>"
                       "<span style=\"color:%2; font-size:20px; font-weight:bold;\"> — Business Report</span><br>"
                       "<span style=\"color:%3; font-size:10px;\">Generated %4 &middot; local &middot; nothing uploaded</span>"
                       "</td></tr></table>")
                       .arg(NAVY, BRASS, SUBTITLE, dates::iso(day));

    html += heading(QStringLiteral("What to focus on"));
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\">");
    // The icon is already an entity and goes in raw; the sentence is escaped because it can
    // contain product codes from the database.
    for (const FocusItem& item : focus)
        html += QStringLiteral("<tr><td style=\"padding:3px 6px; font-size:11px; color:%1;\">%2 %3</td></tr>")
                    .arg(colour_of(item.severity), icon_of(item.severity), esc(item.text));
    html += QStringLiteral("</table>");

    html += heading(QStringLiteral("Headline"));
    html += card_row({{"Run-rate rev / mo", money(summary.run_rate_revenue)},
                      {"Earned this mo", money(summary.earned_this_month)},
                      {"Cash this mo", money(summary.this_month_cash)},
                      {"3-mo avg cash", money(summary.trailing3_avg_cash)},
                      {"Active clients", QString::number(summary.active_count)},
                      {"Est. LTV / client", money(retention.ltv)},
                      {"Cash on hand", money(runway.cash_on_hand)}});

    html += heading(QStringLiteral("Monthly performance"));
    std::vector<std::vector<Cell>> rows;
    for (const auto& m : months) {
        // Starts as the uncoloured absent mark, which stays when the month has no snapshot to
        // compare with. Zero variance counts as good.
        Cell variance{QString::fromUtf16(money::ABSENT)};
        if (m.variance) variance = {money(*m.variance), *m.variance >= 0 ? GOOD : WARN};
        // The cells follow the header order given to data_table below, and a new column needs a
        // header, an alignment flag and a cell in the same position.
        rows.push_back({{m.month}, {QString::number(m.new_actives)}, {money(m.cash_in)}, {money(m.earned_revenue)},
                        {money(m.net_cash)}, {numbers::qty_text(m.vials_out)}, {money(m.projected_revenue)}, variance,
                        {m.mom_cash_pct ? signed_pct(*m.mom_cash_pct) : QString::fromUtf16(money::ABSENT)}});
    }
    html += data_table({"Month", "New", "Cash in", "Earned", "Net cash", unit_label, "Proj.", QString::fromUtf8("Δ"), "MoM"},
                       {false, false, true, true, true, true, true, true, true}, rows);

    html += heading(QStringLiteral("Growth &amp; retention"));
    rows.clear();
    for (const auto& g : growth)
        rows.push_back({{g.month}, {QString::number(g.new_count)}, {QString::number(g.churned)},
                        {signed_count(g.net), g.net >= 0 ? GOOD : WARN}, {QString::number(g.still_active)},
                        {g.retention_pct ? pct(*g.retention_pct) : QString::fromUtf16(money::ABSENT)}});
    html += data_table({"Month", "New", "Churned", "Net", "Still active", "Retention"},
                       {false, true, true, true, true, true}, rows);

    html += heading(QStringLiteral("Concentration &amp; risk"));
    html += card_row({{"Top client", pct(shares.top1_share)},
                      {"Top 3", pct(shares.top3_share)},
                      {"Distributor", pct(shares.distributor_share)}});
    if (!shares.clients.empty()) {
        rows.clear();
        // The clients arrive largest revenue first, so stopping at the limit drops the smallest.
        for (std::size_t i = 0; i < shares.clients.size() && i < REPORT_CLIENTS; ++i)
            rows.push_back({{shares.clients[i].name}, {money(shares.clients[i].revenue)}, {pct(shares.clients[i].share)}});
        html += data_table({"Client", "$ / mo", "Share"}, {false, true, true}, rows);
    }

    if (!margins.empty()) {
        html += heading(QStringLiteral("Product &amp; margin"));
        rows.clear();
        for (const auto& m : margins)
            rows.push_back({{m.code}, {QString::number(m.clients)}, {money(m.revenue)}, {money(m.gross)},
                            {pct(m.margin_pct)}, {pct(m.gross_share)}});
        html += data_table({"Product", "Clients", "Revenue", "Gross", "Margin", "% of gross"},
                           {false, true, true, true, true, true}, rows);
    }

    html += heading(QStringLiteral("Cash &amp; runway"));
    html += card_row({{"Cash on hand", money(runway.cash_on_hand)},
                      {"Net flow / mo", money(runway.monthly_net)},
                      {"Runway", runway_text(runway)},
                      {"Next restock", money(runway.restock_cost)}});
    // With nothing to restock neither sentence is printed. Otherwise `covered` picks one, and the
    // shortfall is cost minus cash: a cost of 900 against 650 held reads as short by 250.
    if (runway.restock_cost > 0) {
        html += runway.covered
                    ? QStringLiteral("<p style=\"font-size:11px; color:%1;\">Next restock covered; %2 left after.</p>")
                          .arg(GOOD, esc(money(runway.cash_after_restock)))
                    : QStringLiteral("<p style=\"font-size:11px; color:%1;\">Short by %2 for the next restock.</p>")
                          .arg(WARN, esc(money(runway.restock_cost - runway.cash_on_hand)));
    }
    html += QStringLiteral("<p style=\"color:%1; font-size:9px; margin-top:16px;\">Cash = when money landed &middot; Earned = "
                           "as supply is consumed &middot; Run-rate = steady-state from the active base.</p>")
                .arg(MUTED);
    return html + QStringLiteral("</body></html>");
}

// An absent runway has two causes, and the sign of the net flow tells them apart: zero or above
// means cash is not shrinking. The month count must therefore be tested first.
QString runway_text(const CashRunway& runway) {
    if (runway.runway_months) return one_decimal(*runway.runway_months) + QStringLiteral(" mo");
    if (runway.monthly_net >= 0.0) return QStringLiteral("cash-flow +");
    return QString::fromUtf16(money::ABSENT);  // burning with no cash left: no months to count
}

// The name depends on the date alone, so two reports for one day get the same name.
QString report_file_name(const QDate& today) {
    return QStringLiteral("copperwynde-report-") + dates::iso(today) + QStringLiteral(".pdf");
}

void write_report_pdf(db::Connection& conn, const QString& path, const Progress& progress) {
    // Checked before any reading, since building the HTML does not poll `progress`; a cancel
    // requested during that stretch is noticed only once the writing begins.
    progress.check();
    const QString unit = settings::dose_free(conn) ? QStringLiteral("Units") : QStringLiteral("Vials");
    // The HTML is complete before write_pdf is entered, so a database error while reading leaves
    // nothing at `path`. The empty date lets report_html settle today once for the whole document.
    html_pdf::write_pdf(report_html(conn, std::nullopt, unit), path, progress);
}

}  // namespace cw::reporting
