// Diagnostic command line of the Niimbot M2 driver: scan for printers, print a test
// pattern, or print a sample vial label.
//
//   niimbot [discover]
//   niimbot testprint ADDRESS [WIDTH HEIGHT [BLOCK]]
//   niimbot labelprint ADDRESS [SIZE [DENSITY]]
#include "app/labels/labels.h"
#include "app/devices/niimbot.h"
#include "app/tools/tool_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

using namespace cw;

namespace {

// One fixed name, so each labelprint run replaces the picture of the run before.
const QString LABEL_PNG = "/tmp/niimbot-label.png";

using tools::err;
using tools::out;

// Returns 2, so a caller can end with `return usage()`. The sizes come from the table that
// labelprint checks against, so the two cannot disagree.
int usage() {
    QStringList sizes;
    for (const auto& s : labels::SIZES) sizes << s.key;
    err() << "usage: niimbot [discover | testprint ADDRESS [WIDTH HEIGHT] | labelprint ADDRESS [" << sizes.join('|')
          << "]]" << Qt::endl;
    return 2;
}

// The whole number in args[index], or `fallback` when the argument is absent.
std::optional<int> whole_number(const QStringList& args, int index, int fallback, const char* what) {
    // Only an absent argument takes the fallback; one that is present but malformed is refused.
    // `testprint ADDRESS 300` gives width 300 and the default height 236.
    if (index >= args.size()) return fallback;
    bool ok = false;
    // toInt takes the whole text or nothing: "12px", an empty argument and a number too large for
    // an int all leave ok false.
    const int value = args[index].toInt(&ok);
    if (ok) return value;
    err() << what << " must be a whole number, not '" << args[index] << "'." << Qt::endl;
    return std::nullopt;
}

// Runs the job with every note, debug ones included, on standard output.
int print(const QString& address, const niimbot::InkImage& image, int density) {
    return tools::run("Print", [&](niimbot::PrintDone done) {
        niimbot::print_job(address, niimbot::image_row_packets(image.width, image.height, image.black),
                           {.width = image.width,
                            .height = image.height,
                            .density = density,
                            .copies = 1,
                            .progress = [](const QString& note) { out() << note << Qt::endl; },
                            .debug = true},
                           std::move(done));
    });
}

int testprint(const QStringList& args) {
    // All three are read before the check, so each malformed argument gets its own message in one
    // run.
    const auto width = whole_number(args, 3, 472, "The width");
    const auto height = whole_number(args, 4, 236, "The height");
    const auto block = whole_number(args, 5, 16, "The block size");
    if (!width || !height || !block) return 2;
    // A block size of 0 is let through because it selects the ramp instead of the checkerboard.
    if (*width < 1 || *height < 1 || *block < 0) {
        err() << "The width and height must be at least 1 and the block size at least 0." << Qt::endl;
        return 2;
    }
    niimbot::InkImage image{*width, *height, {}};
    if (*block == 0) {
        // Six zones across the width. The floor of 1 keeps widths under 6 from dividing by zero in
        // x / z.
        const int z = std::max(1, *width / 6);
        image.black = [z](int x, int) {
            // The stripe width doubles with each zone. At width 472, z is 78: x = 160 lies in zone
            // 2, so s is 4, and 160 / 4 = 40 is even, hence black. The cap of 5 keeps the leftover
            // columns 468 to 471, which would be zone 6, at 32 dots.
            const int s = 1 << std::min(5, x / z);
            return (x / s) % 2 == 0;
        };
        out() << "ramp " << *width << "x" << *height << "px, stripe widths 1/2/4/8/16/32 left→right" << Qt::endl;
    } else {
        const int b = *block;
        // Neighbouring blocks differ in parity. With b = 16, (0, 0) sums to 0 and is black, (16,
        // 0) to 1 and is white, (16, 16) to 2 and is black.
        image.black = [b](int x, int y) { return (x / b + y / b) % 2 == 0; };
        out() << "checkerboard " << *width << "x" << *height << "px, " << b << "px blocks" << Qt::endl;
    }
    return print(args[2], image, 3);
}

// Writes the PNG to a new file beside `path` and renames it over `path`: a link planted
// at that name is replaced, never followed.
std::optional<QString> save_png_replacing(const QImage& image, const QString& path) {
    // The temporary file shares the target's folder because a rename cannot cross file systems.
    QTemporaryFile file(QFileInfo(path).dir().filePath(".niimbot-label-XXXXXX.png"));
    if (!file.open()) return file.errorString();
    // The flush hands buffered bytes to the system before the rename, so the final name never
    // shows a file still missing its end.
    if (!image.save(&file, "PNG") || !file.flush()) return file.errorString();
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(file.fileName().toStdString()),
                            std::filesystem::path(path.toStdString()), ec);
    if (ec) return QString::fromStdString(ec.message());
    // Reached only after the rename. The returns above leave auto-remove on, so a failed attempt
    // deletes its own temporary file.
    file.setAutoRemove(false);
    return std::nullopt;
}

int labelprint(const QStringList& args) {
    const QString size = args.value(3, "40x20");
    const auto density = whole_number(args, 4, 5, "The density");
    if (!density) return 2;
    // The key must match exactly, and is checked before anything is drawn or written.
    const bool known = std::any_of(labels::SIZES.begin(), labels::SIZES.end(),
                                   [&](const labels::LabelSize& s) { return s.key == size; });
    if (!known) return usage();

    labels::register_fonts();
    // At 300 dots per inch, 40 mm is 472 dots and 20 mm is 236, the same size testprint uses by
    // default.
    labels::set_dpi(300);
    labels::LabelFields fields;
    fields.brand = "COPPERWYNDE";
    fields.name = "TIRZEPATIDE";
    fields.strength = "60 MG";
    fields.batch = "M2-TEST";
    fields.purity = "≥ 99%";
    fields.exp = "07/2027";
    const QImage label = labels::render_label(fields, size, "classic");
    const auto image = niimbot::qimage_black_fn(label, 128);
    // Counted through the same pixel function the print uses, so the figure describes what is sent
    // to the printer and not the greyscale picture.
    long ink = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) ink += image.black(x, y) ? 1 : 0;
    // The picture is saved before printing; when that fails, nothing is printed.
    if (const auto failed = save_png_replacing(label, LABEL_PNG)) {
        err() << "Could not write " << LABEL_PNG << ": " << *failed << Qt::endl;
        return 1;
    }
    out() << "label " << size << " → " << image.width << "x" << image.height << "px, " << ink << " black px, density "
          << *density << ", saved " << LABEL_PNG << Qt::endl;
    return print(args[2], image, *density);
}

}  // namespace

int main(int argc, char** argv) {
    // Read straight from argv because the kind of application to make depends on it, and
    // arguments() needs that application to exist.
    const QString action = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("discover");
    const auto app = tools::make_app(argc, argv, action == "labelprint");
    const QStringList args = QCoreApplication::arguments();

    if (action == "discover") return tools::list_printers([] { return niimbot::discover_sync(); });
    // The size check guarantees the args[2] that both print commands read; without an address the
    // call falls through to the usage text.
    if (action == "testprint" && args.size() >= 3) return testprint(args);
    if (action == "labelprint" && args.size() >= 3) return labelprint(args);
    return usage();
}
