// The long PDFs on the ten-year dataset: the Form 8949 report of the whole BTC history (imported
// from the books) and the Financials report of its newest full year, each drawn beside a
// fixed-text PDF of the same strings, rows and page count (QPdfWriter and QPainter::drawText
// of every cell at fixed places, no measuring, no rules), the two timed in alternation. The goal
// is the drawing within 2x that reference; the whole export, its read included, is timed beside
// it. Then the all-time Financials CSV as the page writes it, in alternation with the same rows
// read in one statement and written by a plain writer (goal: within 2x).
#include "support/dataset.h"
#include "support/goals.h"
#include "support/gui_main.h"

#include "app/core/memory.h"
#include "app/books/btc.h"
#include "app/books/btc_reports.h"
#include "app/books/finance.h"
#include "app/core/dates.h"
#include "app/ops/financials.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

using namespace cw;

namespace {

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// A working copy of the ten-year file with its BTC history imported; the kept file is never
// written.
const QString& dataset() {
    static const QString path = [] {
        const QString copy = QDir(scratch().path()).filePath("exports.db");
        QFile::copy(bench::ten_year_dataset_file(), copy);
        auto conn = db::connect(copy);
        btc::import_from_books(*conn);
        return copy;
    }();
    return path;
}

const dates::FixedToday& fixed_today() {
    static const dates::FixedToday today(bench::dataset_today(bench::TEN_YEARS));
    return today;
}

// The newest year whose every day lies in the books.
const finance::Period& financials_year() {
    static const finance::Period year = [] {
        auto conn = db::connect(dataset());
        const QStringList years = finance::txn_years(*conn);
        return finance::Period(years.value(1, years.value(0)));
    }();
    return year;
}

QString out(const char* name) { return QDir(scratch().path()).filePath(QString::fromLatin1(name)); }

// Qt writes each page as a plain "/Type /Page" object, never inside a compressed stream.
int page_count(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray pdf = file.readAll();
    return static_cast<int>(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
}

// Every row of every table of the paper, as drawn.
std::vector<QStringList> paper_rows(const table_pdf::Paper& paper) {
    std::vector<QStringList> rows;
    for (const table_pdf::Block& b : paper.blocks)
        if (const auto* t = std::get_if<table_pdf::Table>(&b))
            for (const table_pdf::Row& r : t->rows) rows.push_back(r.cells);
    return rows;
}

// The same strings on the same number of A4 pages, each cell at a fixed place.
void fixed_text_pdf(const std::vector<QStringList>& rows, int pages, const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(96);
    QPainter p(&writer);
    p.setFont(QFont());
    const std::size_t per_page = std::max<std::size_t>(1, (rows.size() + pages - 1) / std::max(1, pages));
    const double line = p.fontMetrics().height() + 9;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && i % per_page == 0) writer.newPage();
        const double y = 75 + line * static_cast<double>(i % per_page + 1);
        for (qsizetype c = 0; c < rows[i].size(); ++c) p.drawText(QPointF(75 + 95 * static_cast<double>(c), y), rows[i][c]);
    }
}

struct Report {
    table_pdf::Paper paper;
    std::vector<QStringList> rows{};
    int pages = 0;
};

const Report& form_8949() {
    static const Report report = [] {
        fixed_today();
        auto conn = db::connect(dataset());
        Report r{btc_reports::form_8949_paper(btc::realized_gains(*conn, finance::Period("all"), "fifo"))};
        r.rows = paper_rows(r.paper);
        table_pdf::write(r.paper, out("8949-probe.pdf"));
        r.pages = page_count(out("8949-probe.pdf"));
        return r;
    }();
    return report;
}

const Report& financials_report() {
    static const Report report = [] {
        fixed_today();
        auto conn = db::connect(dataset());
        Report r{financials::report_paper(*conn, financials_year())};
        r.rows = paper_rows(r.paper);
        table_pdf::write(r.paper, out("financials-probe.pdf"));
        r.pages = page_count(out("financials-probe.pdf"));
        return r;
    }();
    return report;
}

const Report& report_of(int which) { return which == 0 ? form_8949() : financials_report(); }
const char* label_of(int which) { return which == 0 ? "Form 8949, all time" : "Financials, one year"; }

void counters(benchmark::State& state, const Report& r) {
    state.counters["rows"] = static_cast<double>(r.rows.size());
    state.counters["pages"] = r.pages;
}

// The drawing of the paper, in alternation with the fixed-text PDF of its strings.
void paper_drawn(benchmark::State& state) {
    const Report& r = report_of(static_cast<int>(state.range(0)));
    bench::alternate(state, [&] { fixed_text_pdf(r.rows, r.pages, out("reference.pdf")); },
                     [&] { table_pdf::write(r.paper, out("drawn.pdf")); });
    counters(state, r);
}

// The export as the window runs it: the read, then the drawing.
void whole_export(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Report& r = report_of(which);
    auto conn = db::connect(dataset());
    for (auto _ : state) {
        if (which == 0) btc_reports::write_8949_pdf(*conn, out("export.pdf"), "all", "fifo");
        else financials::write_report_pdf(*conn, out("export.pdf"), financials_year());
    }
    counters(state, r);
}

// The same rows as the all-time Financials CSV, read in its order in one statement and written
// by a plain writer: each field's text as SQLite gives it, quoted only when it holds a comma,
// a quote or a line break, through one buffer.
std::int64_t plain_csv(db::Connection& conn, const QString& path) {
    db::Statement rows(conn,
                       "SELECT t.txn_date, t.kind, COALESCE(p.name, ''), t.category, t.amount_usd, t.method, "
                       "t.btc_amount, t.notes FROM finance_txn t LEFT JOIN person p ON p.id = t.person_id "
                       "ORDER BY t.txn_date DESC, t.id DESC");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    std::string buffer = "Date,Kind,Who/What,Category,Amount USD,Method,BTC amount,Notes\n";
    std::int64_t written = 0;
    while (rows.step()) {
        for (int c = 0; c < 8; ++c) {
            if (c > 0) buffer += ',';
            const std::string_view field = rows.text_view(c);
            if (field.find_first_of(",\"\n\r") == std::string_view::npos) {
                buffer += field;
                continue;
            }
            buffer += '"';
            for (char ch : field) buffer += ch == '"' ? std::string_view("\"\"") : std::string_view(&ch, 1);
            buffer += '"';
        }
        buffer += '\n';
        ++written;
        if (buffer.size() > (1 << 16)) {
            file.write(buffer.data(), static_cast<qint64>(buffer.size()));
            buffer.clear();
        }
    }
    file.write(buffer.data(), static_cast<qint64>(buffer.size()));
    return written;
}

std::int64_t& csv_rows() {
    static std::int64_t rows = 0;
    return rows;
}

// The all-time Financials CSV as the page's export writes it, in alternation with the plain
// writer of the same rows.
void financials_csv_all_time(benchmark::State& state) {
    fixed_today();
    auto conn = db::connect(dataset());
    bench::alternate(state, [&] { csv_rows() = plain_csv(*conn, out("plain.csv")); },
                     [&] { finance::write_export_csv(*conn, out("financials-all.csv"), finance::Period("all")); });
    state.counters["rows"] = static_cast<double>(csv_rows());
}

void reports(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->DisplayAggregatesOnly(true);
}

BENCHMARK(paper_drawn)->Apply(reports);
BENCHMARK(whole_export)->Apply(reports);
BENCHMARK(financials_csv_all_time)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->DisplayAggregatesOnly(true);

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-24s %8s %6s %10s %10s %8s %10s  %s\n", "PDF (ms)", "rows", "pages", "drawn", "reference",
                    "x ref", "export", "goal");
        for (int which : {0, 1}) {
            const std::string arg = "/" + std::to_string(which);
            const Pair p = pair("paper_drawn" + arg);
            const Report& r = report_of(which);
            std::printf("%-24s %8zu %6d %10.1f %10.1f %7.2fx %10.1f  %s\n", label_of(which), r.rows.size(), r.pages,
                        p.subject, p.reference, p.x(), fastest("whole_export" + arg),
                        bench::goal_text(bench::goals::PDF_DRAWN, p.x()).c_str());
        }
        const Pair csv = pair("financials_csv_all_time");
        std::printf("\n%-24s %8s %10s %10s %8s  %s\n", "CSV (ms)", "rows", "export", "reference", "x ref", "goal");
        std::printf("%-24s %8lld %10.1f %10.1f %7.2fx  %s\n", "Financials, all time", static_cast<long long>(csv_rows()),
                    csv.subject, csv.reference, csv.x(), bench::goal_text(bench::goals::FINANCIALS_CSV, csv.x()).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_gui_bench<SummaryReporter>(argc, argv);
}
