#include "app/books/btc_reports.h"

#include "app/core/html_pdf.h"
#include "app/core/money.h"

namespace cw::btc_reports {

const QStringList DISPOSAL_CSV_HEADER = {"Disposed",  "BTC",        "Proceeds USD", "Cost basis USD",
                                         "Gain/Loss", "Short-term", "Long-term",    "Uncovered BTC"};
const QStringList FORM_8949_HEADER = {"Description", "Date acquired", "Date sold", "Proceeds",
                                      "Cost basis",  "Gain/(loss)",   "Term"};

namespace {

QString usd(double v) { return money::csv_amount(v); }
QString btc(double v) { return money::fixed(v, 8); }

void append(csv::Rows& to, csv::Rows&& rows) {
    for (QStringList& r : rows) to.push_back(std::move(r));
}

}  // namespace

csv::Rows disposal_rows(const btc::RealizedGains& rg) {
    csv::Rows rows{DISPOSAL_CSV_HEADER};
    for (const btc::DisposalResult& d : rg.disposals)
        rows.push_back({d.date.value_or(QString()), btc(d.btc), usd(d.proceeds), usd(d.basis), usd(d.gain),
                        usd(d.terms.short_term_gain), usd(d.terms.long_term_gain),
                        d.uncovered_btc > 0 ? btc(d.uncovered_btc) : QString()});
    return rows;
}

csv::Rows summary_rows(const btc::RealizedGains& rg) {
    csv::Rows rows{
        {},
        {"SUMMARY", rg.period.key()},
        {"Proceeds (USD)", usd(rg.proceeds)},
        {"Cost basis (USD)", usd(rg.basis)},
        {"Net gain/loss", usd(rg.net_gain)},
        {"Short-term gain/loss", usd(rg.terms.short_term_gain)},
        {"Long-term gain/loss", usd(rg.terms.long_term_gain)},
        {"BTC on hand", btc(rg.btc_on_hand)},
        {"Cost basis of holdings", usd(rg.basis_on_hand)},
    };
    for (const QString& w : rg.warnings) rows.push_back({"WARNING", w});
    return rows;
}

csv::Rows export_rows(db::Connection& conn, const finance::Period& period, const QString& method) {
    const auto rg = btc::realized_gains(conn, period, method);
    csv::Rows rows = disposal_rows(rg);
    append(rows, summary_rows(rg));
    return rows;
}

csv::Rows form_8949_rows(const btc::RealizedGains& rg) {
    csv::Rows rows{FORM_8949_HEADER};
    // Part I (short-term) of the form before Part II (long-term), each in the order matched.
    for (bool long_term : {false, true})
        for (const btc::DisposalResult& d : rg.disposals)
            for (const btc::LotSlice& s : d.lots)
                if (s.long_term == long_term)
                    rows.push_back({btc(s.btc) + " BTC",
                                    s.lot_id ? s.acquired.value_or(QString()) : QStringLiteral("— no acquisition record —"),
                                    d.date.value_or(QString()), usd(s.proceeds), usd(s.basis), usd(s.proceeds - s.basis),
                                    long_term ? QStringLiteral("Long-term") : QStringLiteral("Short-term")});
    return rows;
}

csv::Rows form_8949_rows(db::Connection& conn, const finance::Period& period, const QString& method) {
    return form_8949_rows(btc::realized_gains(conn, period, method));
}

csv::Rows schedule_d_rows(const btc::RealizedGains& rg) {
    return {
        {},
        {"SCHEDULE D SUMMARY", rg.period.key(), "method=" + rg.method.toUpper()},
        {"Short-term proceeds", usd(rg.terms.short_term_proceeds)},
        {"Short-term cost basis", usd(rg.terms.short_term_basis)},
        {"Short-term gain/(loss)", usd(rg.terms.short_term_gain)},
        {"Long-term proceeds", usd(rg.terms.long_term_proceeds)},
        {"Long-term cost basis", usd(rg.terms.long_term_basis)},
        {"Long-term gain/(loss)", usd(rg.terms.long_term_gain)},
        {"Net gain/(loss)", usd(rg.net_gain)},
    };
}

csv::Rows export_8949(db::Connection& conn, const finance::Period& period, const QString& method) {
    const auto rg = btc::realized_gains(conn, period, method);
    csv::Rows rows = form_8949_rows(rg);
    append(rows, schedule_d_rows(rg));
    return rows;
}

void write_gains_csv(db::Connection& conn, const QString& path, const finance::Period& period, const QString& method,
                     const Progress& progress) {
    progress.check();
    csv::write_file(path, export_rows(conn, period, method), progress);
}

void write_8949_csv(db::Connection& conn, const QString& path, const finance::Period& period, const QString& method,
                    const Progress& progress) {
    progress.check();
    csv::write_file(path, export_8949(conn, period, method), progress);
}

namespace {

QString esc(const QString& text) { return text.toHtmlEscaped(); }

QString cell(const QString& html, const char* align = "left", bool bold = false) {
    const QString inner = bold ? QStringLiteral("<b>%1</b>").arg(html) : html;
    return QStringLiteral("<td align=\"%1\">%2</td>").arg(QLatin1String(align), inner);
}

QString money_cell(double amount, bool bold = false) { return cell(esc(money::usd(amount)), "right", bold); }

QString summary_row(const QString& label, double proceeds, double basis, double gain, bool bold = false) {
    return QStringLiteral("<tr>") + cell(esc(label), "left", bold) + money_cell(proceeds) + money_cell(basis) +
           money_cell(gain, bold) + QStringLiteral("</tr>");
}

// Part I or Part II: one row per consumed slice of that term, in disposal order.
QString slice_table(const btc::RealizedGains& rg, bool long_term) {
    QString rows;
    for (const btc::DisposalResult& d : rg.disposals)
        for (const btc::LotSlice& s : d.lots)
            if (s.long_term == long_term)
                rows += QStringLiteral("<tr>") + cell(esc(btc(s.btc) + QStringLiteral(" BTC"))) +
                        cell(esc(s.lot_id ? s.acquired.value_or(QString()) : QStringLiteral("— no record —"))) +
                        cell(esc(d.date.value_or(QString()))) + money_cell(s.proceeds) + money_cell(s.basis) +
                        money_cell(s.proceeds - s.basis) + QStringLiteral("</tr>");
    if (rows.isEmpty()) return QStringLiteral("<p style=\"color:#888\">None this period.</p>");
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\"><tr>"
                          "<th align=\"left\">Description</th><th>Date acquired</th><th>Date sold</th>"
                          "<th align=\"right\">Proceeds</th><th align=\"right\">Cost basis</th>"
                          "<th align=\"right\">Gain/(loss)</th></tr>") +
           rows + QStringLiteral("</table>");
}

}  // namespace

QString form_8949_html(const btc::RealizedGains& rg) {
    const QString method = esc(rg.method.toUpper());
    QString html = QStringLiteral("<h2>BTC — Form 8949 &amp; Schedule D — %1 (%2)</h2>").arg(method, esc(rg.period.key()));
    html += QStringLiteral("<p style=\"color:#555\">Spending BTC is a disposition — a capital gain/loss vs. what you "
                           "paid for that BTC. Long-term = held more than one year. Cost-basis method: %1. "
                           "Organizational output — confirm with a tax professional before filing.</p>")
                .arg(method);
    for (const QString& w : rg.warnings) html += QStringLiteral("<p style=\"color:#b91c1c\">⚠ %1</p>").arg(esc(w));
    html += QStringLiteral("<h3>Schedule D summary</h3><table cellspacing=\"0\" cellpadding=\"4\"><tr><td></td>"
                           "<th align=\"right\">Proceeds</th><th align=\"right\">Cost basis</th>"
                           "<th align=\"right\">Gain/(loss)</th></tr>");
    html += summary_row(QStringLiteral("Short-term (Part I)"), rg.terms.short_term_proceeds, rg.terms.short_term_basis,
                        rg.terms.short_term_gain);
    html += summary_row(QStringLiteral("Long-term (Part II)"), rg.terms.long_term_proceeds, rg.terms.long_term_basis,
                        rg.terms.long_term_gain);
    html += summary_row(QStringLiteral("Net"), rg.proceeds, rg.basis, rg.net_gain, true);
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p style=\"color:#555\">BTC on hand: %1 · cost basis of holdings %2</p>")
                .arg(esc(btc(rg.btc_on_hand)), esc(money::usd(rg.basis_on_hand)));
    html += QStringLiteral("<h3>Form 8949, Part I — Short-term</h3>") + slice_table(rg, false);
    html += QStringLiteral("<h3>Form 8949, Part II — Long-term</h3>") + slice_table(rg, true);
    return html;
}

bool write_8949_pdf(db::Connection& conn, const QString& path, const finance::Period& period, const QString& method,
                    const Progress& progress) {
    progress.check();
    return html_pdf::write_pdf(form_8949_html(btc::realized_gains(conn, period, method)), path, progress);
}

}  // namespace cw::btc_reports
