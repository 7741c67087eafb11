/*
 * Lays out realized BTC gains as CSV rows or as a printable paper. The lot matching and the totals
 * come from btc::realized_gains; the only arithmetic here is a slice's proceeds minus its basis.
 * The row and paper builders that take a RealizedGains read nothing else, while the functions that
 * take a connection compute one first and pass it on. The write functions check for a cancel,
 * build the complete report in memory and then hand it to the CSV or PDF writer.
 */
#include "app/books/btc_reports.h"

#include "app/core/money.h"

namespace cw::btc_reports {

// The cells in disposal_rows are placed by position, so a column added or moved here must be added
// or moved there too.
const QStringList DISPOSAL_CSV_HEADER = {"Disposed",  "BTC",        "Proceeds USD", "Cost basis USD",
                                         "Gain/Loss", "Short-term", "Long-term",    "Uncovered BTC"};
// Matches the seven cells of form_8949_rows by position. The paper has no Term column, since its
// headings name the term.
const QStringList FORM_8949_HEADER = {"Description", "Date acquired", "Date sold", "Proceeds",
                                      "Cost basis",  "Gain/(loss)",   "Term"};

namespace {

// The CSV form of a USD figure, so 1234.5 becomes 1234.50. The paper calls money::usd by its full
// name instead, so a bare usd() in this code means the CSV form.
QString usd(double v) { return money::csv_amount(v); }
QString btc(double v) { return money::fixed(v, 8); }

// Moves the rows out of the source, which is why it takes an rvalue: the caller must not use that
// block afterwards.
void append(csv::Rows& to, csv::Rows&& rows) {
    for (QStringList& r : rows) to.push_back(std::move(r));
}

}  // namespace

csv::Rows disposal_rows(const btc::RealizedGains& rg) {
    csv::Rows rows{DISPOSAL_CSV_HEADER};
    // A disposal without a date gets an empty cell rather than being dropped. The last cell is
    // filled only for a shortfall: with 0.1 BTC uncovered it reads 0.10000000.
    for (const btc::DisposalResult& d : rg.disposals)
        rows.push_back({d.date.value_or(QString()), btc(d.btc), usd(d.proceeds), usd(d.basis), usd(d.gain),
                        usd(d.terms.short_term_gain), usd(d.terms.long_term_gain),
                        d.uncovered_btc > 0 ? btc(d.uncovered_btc) : QString()});
    return rows;
}

csv::Rows summary_rows(const btc::RealizedGains& rg) {
    // The leading empty row sets this block apart once it is appended below the disposals. From
    // here on rows hold a label and a value, not the eight columns of the header.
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
    // Computed once and shared by both halves, so the disposal rows and the totals below them
    // describe the same state of the books.
    const auto rg = btc::realized_gains(conn, period, method);
    csv::Rows rows = disposal_rows(rg);
    append(rows, summary_rows(rg));
    return rows;
}

csv::Rows form_8949_rows(const btc::RealizedGains& rg) {
    // The slices are walked twice, once per term, so one disposal can appear in both parts.
    // Selling 0.3 BTC that used 0.1 from a recent lot and 0.2 from an old one gives a 0.1 row in
    // the first pass and a 0.2 row in the second. A slice without a lot id gets the no-record
    // text, while one with a lot but no acquisition date leaves that cell empty.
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
    // Like summary_rows, starts with an empty row as a separator. The net gain is taken from the
    // result, not added up from the two terms here.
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
    // One computation feeds both the slice rows and the Schedule D block, as in export_rows.
    const auto rg = btc::realized_gains(conn, period, method);
    csv::Rows rows = form_8949_rows(rg);
    append(rows, schedule_d_rows(rg));
    return rows;
}

void write_gains_csv(db::Connection& conn, const QString& path, const finance::Period& period, const QString& method,
                     const Progress& progress) {
    // Checked before the gains are computed, so a cancel that is already pending costs no database
    // work. The rows are complete before write_file is entered, so an error while computing them
    // leaves `path` untouched.
    progress.check();
    csv::write_file(path, export_rows(conn, period, method), progress);
}

void write_8949_csv(db::Connection& conn, const QString& path, const finance::Period& period, const QString& method,
                    const Progress& progress) {
    progress.check();
    csv::write_file(path, export_8949(conn, period, method), progress);
}

namespace {

const QColor NOTE(0x55, 0x55, 0x55);
const QColor WARNING_RED(0xb9, 0x1c, 0x1c);

// `bold` reaches the label and the gain only; proceeds and basis stay in normal weight even in the
// net row.
table_pdf::Row summary_row(const QString& label, double proceeds, double basis, double gain, bool bold = false) {
    return {{label, money::usd(proceeds), money::usd(basis), money::usd(gain)}, {bold, false, false, bold}};
}

// Part I or Part II: one row per consumed slice of that term, in disposal order.
table_pdf::Table slice_table(const btc::RealizedGains& rg, bool long_term) {
    using table_pdf::Align;
    table_pdf::Table table{.columns = {{"Description"}, {"Date acquired"}, {"Date sold"}, {"Proceeds", Align::Right},
                                       {"Cost basis", Align::Right}, {"Gain/(loss)", Align::Right}},
                           .when_empty = QStringLiteral("None this period.")};
    // Selects and orders slices as form_8949_rows does for one term, so a change to either belongs
    // in both. The no-record text is shorter here than in the CSV.
    for (const btc::DisposalResult& d : rg.disposals)
        for (const btc::LotSlice& s : d.lots)
            if (s.long_term == long_term)
                table.rows.push_back({{btc(s.btc) + QStringLiteral(" BTC"),
                                       s.lot_id ? s.acquired.value_or(QString()) : QStringLiteral("— no record —"),
                                       d.date.value_or(QString()), money::usd(s.proceeds), money::usd(s.basis),
                                       money::usd(s.proceeds - s.basis)}});
    return table;
}

}  // namespace

table_pdf::Paper form_8949_paper(const btc::RealizedGains& rg) {
    using table_pdf::Align;
    const QString method = rg.method.toUpper();
    table_pdf::Paper paper;
    // Passing both values to one arg() call fills the placeholders in a single pass, so a '%'
    // sequence inside the period's text is not taken for a placeholder.
    paper.title = QStringLiteral("BTC — Form 8949 & Schedule D — %1 (%2)").arg(method, rg.period.key());
    paper.blocks.push_back(table_pdf::Heading{paper.title});
    paper.blocks.push_back(table_pdf::Paragraph{
        QStringLiteral("Spending BTC is a disposition — a capital gain/loss vs. what you paid for that BTC. Long-term = "
                       "held more than one year. Cost-basis method: %1. Organizational output — confirm with a tax "
                       "professional before filing.")
            .arg(method),
        NOTE});
    // Warnings stand above the figures here, whereas the gains CSV lists them after the totals.
    for (const QString& w : rg.warnings) paper.blocks.push_back(table_pdf::Paragraph{QStringLiteral("⚠ ") + w, WARNING_RED});
    paper.blocks.push_back(table_pdf::Heading{QStringLiteral("Schedule D summary"), 3});
    paper.blocks.push_back(table_pdf::Table{
        .columns = {{QString()}, {"Proceeds", Align::Right}, {"Cost basis", Align::Right}, {"Gain/(loss)", Align::Right}},
        .rows = {summary_row(QStringLiteral("Short-term (Part I)"), rg.terms.short_term_proceeds,
                             rg.terms.short_term_basis, rg.terms.short_term_gain),
                 summary_row(QStringLiteral("Long-term (Part II)"), rg.terms.long_term_proceeds,
                             rg.terms.long_term_basis, rg.terms.long_term_gain),
                 summary_row(QStringLiteral("Net"), rg.proceeds, rg.basis, rg.net_gain, true)},
        .ruled = false,
        .width = std::nullopt});
    paper.blocks.push_back(table_pdf::Paragraph{QStringLiteral("BTC on hand: %1 · cost basis of holdings %2")
                                                    .arg(btc(rg.btc_on_hand), money::usd(rg.basis_on_hand)),
                                                NOTE});
    paper.blocks.push_back(table_pdf::Heading{QStringLiteral("Form 8949, Part I — Short-term"), 3});
    // The flag must agree with the heading pushed just before it: false picks the short-term
    // slices, true the long-term ones.
    paper.blocks.push_back(slice_table(rg, false));
    paper.blocks.push_back(table_pdf::Heading{QStringLiteral("Form 8949, Part II — Long-term"), 3});
    paper.blocks.push_back(slice_table(rg, true));
    return paper;
}

void write_8949_pdf(db::Connection& conn, const QString& path, const finance::Period& period, const QString& method,
                    const Progress& progress) {
    progress.check();
    // The paper is built in full before the writer is called, so an error from realized_gains
    // comes before any output.
    table_pdf::write(form_8949_paper(btc::realized_gains(conn, period, method)), path, progress);
}

}  // namespace cw::btc_reports
