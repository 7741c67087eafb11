// A supplier's price list of 100,000 lines against the generated business (2,000 products):
// reading the CSV file, the preview that ties every line to a product, and the import that
// writes them all as one unit (rolled back after each run, outside the timing); then the text
// recognition of one photographed page of 20 rows. The summary gives each step's time, its
// rate, the process's memory peak after it, and for the recognition the processor time the
// whole process spent (every thread) beside the wall-clock time.
#include "support/dataset.h"

#include "app/core/memory.h"
#include "app/stock/pricelist_images.h"
#include "app/stock/pricelist_import.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/gui_main.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace cw;

namespace {

constexpr int LIST_ROWS = 100000;
constexpr int PHOTO_ROWS = 20;

// Holds the generated database, the CSV and the photo. As a function-local static it is created on
// first use and removed with its contents when the process exits.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The path is computed on the first call, so every benchmark that connects here works on the same
// database file; a change one of them committed would be seen by the next.
const QString& dataset() {
    static const QString path =
        bench::make_dataset_file(QDir(scratch().path()).filePath("pricelists"), {.events = 2000, .products = 2000});
    return path;
}

// Every tenth line names a product of the business by its code in lower case; the others are new.
const QString& list_file() {
    // Built once, on first call. Callers fetch the path before their timed loop, which keeps the
    // generation off the clock.
    static const QString path = [] {
        auto conn = db::connect(dataset());
        QStringList known;
        for (const db::Row& r : conn->query("SELECT code FROM product WHERE code IS NOT NULL ORDER BY id"))
            known << r.text("code").toLower();
        QByteArray csv = "Code,Product,Specification,Price,20+ kits\n";
        csv.reserve(LIST_ROWS * 48);
        for (int i = 0; i < LIST_ROWS; ++i) {
            const QByteArray code = i % 10 == 0 && !known.isEmpty() ? known[(i / 10) % known.size()].toUtf8()
                                                                    : "PL" + QByteArray::number(i);
            csv += code + ",Peptide " + QByteArray::number(i) + "," + QByteArray::number(5 + i % 20) +
                   "mg*10vials,\"$" + QByteArray::number(100 + i % 900) + ".00\"," + QByteArray::number(90 + i % 800) +
                   "\n";
        }
        const QString file = QDir(scratch().path()).filePath("list.csv");
        QFile out(file);
        // A partly written list would distort every later figure, so a short write ends the run.
        // The file is closed when the lambda returns, before any caller has the path.
        if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size()) std::abort();
        return file;
    }();
    return path;
}

std::int64_t first_supplier(db::Connection& conn) {
    // MIN over an empty table is NULL, which becomes 0 here.
    return conn.scalar("SELECT MIN(id) FROM supplier")->as_integer().value_or(0);
}

// Linux gives ru_maxrss in kilobytes. It is a high-water mark that never falls, so a step's figure
// includes whatever earlier steps reached.
double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// User plus system time summed over all threads, so it can exceed the wall-clock time when work
// runs in parallel.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Filled by the benchmarks under their step name and read by the summary. A repeated run
// overwrites its entry, which loses nothing as the peak cannot fall.
std::map<std::string, double>& peaks() {
    static std::map<std::string, double> p;
    return p;
}

void pricelist_read(benchmark::State& state) {
    const QString path = list_file();
    for (auto _ : state) benchmark::DoNotOptimize(pricelist::from_file(path));
    peaks()["read"] = peak_mb();
}

void pricelist_preview(benchmark::State& state) {
    auto conn = db::connect(dataset());
    const std::int64_t supplier = first_supplier(*conn);
    // Parsed once before the loop, so only the matching against the business is timed.
    const pricelist::PriceListRows records = pricelist::from_file(list_file());
    for (auto _ : state) benchmark::DoNotOptimize(pricelist::preview(*conn, supplier, records));
    peaks()["preview"] = peak_mb();
}

void pricelist_apply(benchmark::State& state) {
    auto conn = db::connect(dataset());
    const std::int64_t supplier = first_supplier(*conn);
    // One preview serves every iteration; it stays valid because each import is rolled back before
    // the next.
    const pricelist::PriceListPreview preview = pricelist::preview(*conn, supplier, pricelist::from_file(list_file()));
    for (auto _ : state) {
        // Held by pointer so that its end can be placed between PauseTiming and ResumeTiming; a
        // plain local would roll back on the clock.
        auto outer = std::make_unique<db::UnitOfWork>(*conn);
        benchmark::DoNotOptimize(pricelist::apply(*conn, supplier, preview));
        state.PauseTiming();
        outer.reset();  // rolled back: every run imports into the same business
        state.ResumeTiming();
    }
    peaks()["apply"] = peak_mb();
}

// A page of 20 rows as a phone photographs a printed list: a title, a header, bordered cells.
const QString& photo_file() {
    static const QString path = [] {
        const int widths[] = {150, 330, 330, 170, 170};
        const int row_h = 60;
        // Title band plus 21 rows of 60 gives a height of 1400. The columns add up to 1150 and
        // start at 20, leaving a white margin on the right.
        QImage image(1230, 140 + row_h * (PHOTO_ROWS + 1), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(26);
        p.setFont(font);
        p.setPen(QPen(Qt::black, 2));
        p.drawText(QRect(20, 20, 1190, 80), Qt::AlignVCenter, QStringLiteral("Northwind Peptides - kit prices"));
        // Row 0 is the header. Row 1 holds N11, Peptide 1, 5mg*10vials, $45 and $41.
        for (int r = 0; r <= PHOTO_ROWS; ++r) {
            const QStringList cells =
                r == 0 ? QStringList{"Code", "Product", "Specification", "1-9 kits", "10+ kits"}
                       : QStringList{QStringLiteral("N%1").arg(10 + r), QStringLiteral("Peptide %1").arg(r),
                                     QStringLiteral("%1mg*10vials").arg(5 * r), QStringLiteral("$%1").arg(40 + 5 * r),
                                     QStringLiteral("$%1").arg(36 + 5 * r)};
            int x = 20;
            for (int c = 0; c < 5; ++c) {
                const QRect cell(x, 110 + row_h * r, widths[c], row_h);
                p.drawRect(cell);
                p.drawText(cell.adjusted(14, 0, -14, 0), Qt::AlignVCenter, cells[c]);
                x += widths[c];
            }
        }
        // The painter must let go of the image before it is saved.
        p.end();
        const QString file = QDir(scratch().path()).filePath("photo.png");
        if (!image.save(file)) std::abort();
        return file;
    }();
    return path;
}

// Least processor time of one recognition, in seconds; 0 means none has been measured yet.
double& recognise_cpu() {
    static double seconds = 0;
    return seconds;
}

void pricelist_recognise(benchmark::State& state) {
    const auto recogniser = pricelist::make_recogniser();
    if (!recogniser) {
        state.SkipWithError("no text recogniser here");
        return;
    }
    const QString path = photo_file();
    double fastest_cpu = INFINITY;
    for (auto _ : state) {
        const double before = process_cpu_seconds();
        benchmark::DoNotOptimize(recogniser->recognise(path));
        fastest_cpu = std::min(fastest_cpu, process_cpu_seconds() - before);
    }
    // The function runs once per repetition, so the minimum is carried across calls. It need not
    // come from the same iteration as the fastest wall-clock time.
    recognise_cpu() = recognise_cpu() == 0 ? fastest_cpu : std::min(recognise_cpu(), fastest_cpu);
}

// Registration order is the default run order, and the memory peaks depend on it: the import's
// figure follows the read and the preview.
BENCHMARK(pricelist_read)->Apply([](auto* b) { bench::fastest_of_five(b, 0.01); });
BENCHMARK(pricelist_preview)->Apply([](auto* b) { bench::fastest_of_five(b, 0.01); });
BENCHMARK(pricelist_apply)->Apply([](auto* b) { bench::fastest_of_five(b, 0.01); });
BENCHMARK(pricelist_recognise)->Apply([](auto* b) { bench::fastest_of_five(b, 0.01); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-28s %10s %14s %14s\n", "Price list of 100,000 lines", "ms", "lines/s", "peak MB after");
        // These names must match both the keys used in peaks() and the benchmark names after the
        // pricelist_ prefix.
        for (const char* step : {"read", "preview", "apply"}) {
            const double ms = get(std::string("pricelist_") + step);
            const auto peak = peaks().find(step);
            // 250 ms would give 400,000 lines/s. A step left out by a filter has no time, and NaN
            // fails the ms > 0 test, so it prints as nan.
            std::printf("%-28s %10.0f %14.0f %14.0f\n", step, ms, ms > 0 ? LIST_ROWS / (ms / 1000.0) : std::nan(""),
                        peak == peaks().end() ? std::nan("") : peak->second);
        }
        const double ms = get("pricelist_recognise");
        std::printf("\n%-28s %10s %14s\n", "Photo of 20 rows", "wall ms", "process CPU ms");
        std::printf("%-28s %10.0f %14.0f\n", "recognise", ms, recognise_cpu() * 1000.0);
    }

private:
    double get(const std::string& key) const {
        const auto it = ms_.find(key);
        return it == ms_.end() ? std::nan("") : it->second;
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    return bench::run_gui_bench<SummaryReporter>(argc, argv);
}
