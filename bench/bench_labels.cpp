// What the label dialog does on every print (and, without the packets, on every keystroke
// of its preview): render a 50 × 30 mm label at the M2's 300 dpi and turn it into the
// printer's row packets, each in alternation with the floor for an image of that size: a QImage
// filled and encoded as PNG. The summary gives each render as a multiple of that floor.
//
// And opening the "Make Label" dialog on the ten-year dataset's product with the most lots on
// the shelf (its one read, the form, the lot list and the first preview), in alternation with
// filling a picker with fixed text for as many lots.
#include "support/dataset.h"
#include "support/window_clock.h"

#include "app/core/memory.h"
#include "app/devices/niimbot.h"
#include "app/labels/labels.h"
#include "app/ops/label_jobs.h"
#include "app/stock/fifo.h"
#include "app/ui/dialogs/labels/label_dialog.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/summary_main.h"

#include <cstdio>
#include <map>
#include <string>

using namespace cw;

namespace {

constexpr const char* SIZE = "50x30";
constexpr int DPI = 300;

labels::LabelFields fields() {
    return {.brand = "Copperwynde", .name = "Tirzepatide", .descriptor = "Injection, USP",
            .strength = "60 MG", .batch = "M2-TEST", .exp = "07/2027", .purity = "99.1 %",
            .storage = "2-8 C", .formula = "C225H348N48O68", .mw = "4813.5",
            .disc1 = "For research use only", .disc2 = "Not for human consumption",
            .qr = "https://example.test/d/TZ60?c=K7Q2"};
}

// A blank label of the same size saved as PNG: the floor a rendered label is set beside.
void png_floor() {
    const QSize px = labels::size_px(SIZE);
    QImage img(px, QImage::Format_RGB32);
    img.fill(Qt::white);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    benchmark::DoNotOptimize(bytes.data());
}

// A label rendered, in alternation with the floor.
void label_render(benchmark::State& state, const char* style) {
    labels::set_dpi(DPI);
    const labels::LabelFields f = fields();
    bench::alternate(state, png_floor, [&] { benchmark::DoNotOptimize(labels::render_label(f, SIZE, style)); });
}

// A label rendered and cut into the printer's row packets, in alternation with the floor.
void label_render_packets(benchmark::State& state, const char* style) {
    labels::set_dpi(DPI);
    const labels::LabelFields f = fields();
    std::size_t packets = 0;
    bench::alternate(state, png_floor, [&] {
        const QImage img = labels::render_label(f, SIZE, style);
        const niimbot::InkImage ink = niimbot::qimage_black_fn(img);
        const auto rows = niimbot::image_row_packets(ink.width, ink.height, ink.black);
        packets = rows.size();
        benchmark::DoNotOptimize(rows.data());
    });
    state.counters["packets"] = static_cast<double>(packets);
}

BENCHMARK_CAPTURE(label_render, classic, "classic")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(label_render, passport, "passport")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(label_render_packets, classic, "classic")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(label_render_packets, passport, "passport")->Unit(benchmark::kMicrosecond);

// A working copy of the ten-year file for this run; the kept file is never written.
const QString& dataset() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = QDir(dir.path()).filePath("labels.db");
        QFile::copy(bench::ten_year_dataset_file(), copy);
        return copy;
    }();
    return path;
}

// The product with the most lots on the shelf, and their number.
std::pair<std::int64_t, int> busiest_product(db::Connection& conn) {
    std::pair<std::int64_t, int> best{0, -1};
    for (const db::Row& row : conn.query("SELECT id FROM product ORDER BY id")) {
        const int lots = static_cast<int>(fifo::on_hand_source_lots(conn, row.integer("id")).size());
        if (lots > best.second) best = {row.integer("id"), lots};
    }
    return best;
}

int& lot_count() {
    static int lots = 0;
    return lots;
}

// The lot list filled with fixed text for as many lots.
void fill_lot_picker(QComboBox& picker, int lots) {
    picker.clear();
    picker.addItem(QStringLiteral("Manual (no lot)"));
    for (int i = 0; i < lots; ++i) picker.addItem(QStringLiteral("2026-03-02 \u00b7 B-0412 \u00b7 PO#12 \u00b7 8 on hand"), i);
}

// The dialog opened on the product with the most lots, in alternation with the lot list
// filled with fixed text.
void label_dialog_open(benchmark::State& state) {
    auto conn = db::connect(dataset());
    const auto [product, lots] = busiest_product(*conn);
    lot_count() = lots;
    QComboBox picker;
    bench::alternate(state, [&] { fill_lot_picker(picker, lots); }, [&] {
        ui::LabelDialog dialog(*conn, nullptr, product);
        bench::settle();  // the lots, read on a worker, fill the list
        benchmark::DoNotOptimize(dialog.lot_picker());
    });
    state.counters["lots"] = lots;
}

// The dialog's one read alone, in alternation with the same fill.
void label_form_read(benchmark::State& state) {
    auto conn = db::connect(dataset());
    const auto [product, lots] = busiest_product(*conn);
    QComboBox picker;
    bench::alternate(state, [&] { fill_lot_picker(picker, lots); },
                     [&] {
                         benchmark::DoNotOptimize(label_jobs::read_label_form(*conn, product).printed.size());
                         benchmark::DoNotOptimize(label_jobs::read_label_lots(*conn, product).size());
                     });
}

BENCHMARK(label_form_read)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); });
BENCHMARK(label_dialog_open)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        std::printf("\n%-36s %10s %10s %8s\n", "50x30 @ 300 dpi (us)", "time", "PNG floor", "x PNG");
        for (const char* op : {"label_render/classic", "label_render/passport", "label_render_packets/classic",
                               "label_render_packets/passport"}) {
            const Pair p = pair(op);
            std::printf("%-36s %10.1f %10.1f %7.2fx\n", op, 1000.0 * p.subject, 1000.0 * p.reference, p.x());
        }
        const std::string lots = std::to_string(lot_count()) + " lots";
        std::printf("\n%-36s %10s %10s %8s\n", "computation (ms)", "time", "fill", "x fill");
        for (const auto& [op, label] : {std::pair{"label_dialog_open", "open the dialog, "},
                                        std::pair{"label_form_read", "its read alone, "}}) {
            const Pair p = pair(op);
            std::printf("%-36s %10.3f %10.3f %7.2fx\n", (label + lots).c_str(), p.subject, p.reference, p.x());
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);  // the dialog needs widgets
    labels::register_fonts();  // once per process, as in the application
    labels::register_tag_fonts();
    return cw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
