// What the label dialog does on every print (and, without the packets, on every keystroke
// of its preview): render a 50 × 30 mm label at the M2's 300 dpi and turn it into the
// printer's row packets. Beside it, the floor for an image of that size: filling a QImage
// and encoding it as PNG. The summary gives each render as a multiple of that floor.
#include "app/labels/labels.h"
#include "app/devices/niimbot.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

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

void label_render(benchmark::State& state, const char* style) {
    labels::set_dpi(DPI);
    const labels::LabelFields f = fields();
    for (auto _ : state) benchmark::DoNotOptimize(labels::render_label(f, SIZE, style));
}

void label_render_packets(benchmark::State& state, const char* style) {
    labels::set_dpi(DPI);
    const labels::LabelFields f = fields();
    std::size_t packets = 0;
    for (auto _ : state) {
        const QImage img = labels::render_label(f, SIZE, style);
        const niimbot::InkImage ink = niimbot::qimage_black_fn(img);
        const auto rows = niimbot::image_row_packets(ink.width, ink.height, ink.black);
        packets = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["packets"] = static_cast<double>(packets);
}

void png_floor(benchmark::State& state) {
    labels::set_dpi(DPI);
    const QSize px = labels::size_px(SIZE);
    for (auto _ : state) {
        QImage img(px, QImage::Format_RGB32);
        img.fill(Qt::white);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        benchmark::DoNotOptimize(bytes.data());
    }
}

BENCHMARK(png_floor)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(label_render, classic, "classic")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(label_render, passport, "passport")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(label_render_packets, classic, "classic")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(label_render_packets, passport, "passport")->Unit(benchmark::kMicrosecond);

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                us_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }

    void summary() const {
        const auto floor = us_.find("png_floor");
        if (floor == us_.end() || floor->second <= 0) return;
        std::printf("\n%-36s %10s %10s\n", "50x30 @ 300 dpi (us)", "time", "x PNG");
        for (const auto& [name, us] : us_)
            std::printf("%-36s %10.1f %9.2fx\n", name.c_str(), us, us / floor->second);
    }

private:
    std::map<std::string, double> us_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    labels::register_fonts();  // once per process, as in the application
    labels::register_tag_fonts();
    return cw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
