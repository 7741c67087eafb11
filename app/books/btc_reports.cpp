#include "app/books/btc_reports.h"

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

void write_gains_csv(db::Connection& conn, const QString& path, const finance::Period& period, const QString& method) {
    csv::write_file(path, export_rows(conn, period, method));
}

void write_8949_csv(db::Connection& conn, const QString& path, const finance::Period& period, const QString& method) {
    csv::write_file(path, export_8949(conn, period, method));
}

}  // namespace cw::btc_reports
