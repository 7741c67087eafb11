// Diagnostic command line of the Phomemo D30 driver: scan for printers, list a printer's
// GATT services, or print a test tag.
//
//   phomemo [discover]
//   phomemo services ADDRESS
//   phomemo testprint ADDRESS [SIZE]      SIZE is <width mm>x<height mm>, default 40x12
#include "app/devices/phomemo.h"
#include "app/tools/tool_support.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace cw;

namespace {

using tools::err;
using tools::out;
using tools::run;

void print_line(const QString& line) { out() << line << Qt::endl; }

int usage() {
    err() << "usage: phomemo [discover | services ADDRESS | testprint ADDRESS [40x12]]" << Qt::endl;
    return 2;
}

int services(const QString& address) {
    return run("Listing the services", [&](phomemo::PrintDone done) {
        phomemo::dump_services(address, {.line = print_line}, std::move(done));
    });
}

// The tag that shows which way the printer turns it: a frame one dot inside the edges, a
// filled square at the top left and the model's name.
QImage test_tag(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The frame as four one-dot bars, so no pen geometry blurs it.
    p.drawRect(1, 1, width - 2, 1);
    p.drawRect(1, height - 2, width - 2, 1);
    p.drawRect(1, 1, 1, height - 2);
    p.drawRect(width - 2, 1, 1, height - 2);
    const int side = int(std::lround(0.18 * height));
    p.drawRect(2, 2, side, side);
    QFont font("Helvetica");
    font.setBold(true);
    font.setPixelSize(std::max(1, int(std::lround(0.5 * height))));
    p.setFont(font);
    p.setPen(Qt::black);
    const int left = int(std::lround(0.3 * height));
    p.drawText(QRect(left, 0, width - left, height), Qt::AlignLeft | Qt::AlignVCenter, "D30 TEST");
    return image;
}

int testprint(const QString& address, const QString& size) {
    static const QRegularExpression pattern(R"(^(\d+(?:\.\d+)?)[xX](\d+(?:\.\d+)?)$)");
    const auto m = pattern.match(size);
    if (!m.hasMatch()) {
        err() << "The size must be <width mm>x<height mm>, such as 40x12, not '" << size << "'." << Qt::endl;
        return 2;
    }
    const int width = phomemo::px(m.captured(1).toDouble());
    const int height = phomemo::px(m.captured(2).toDouble());
    if (width < 1 || height < 1) {
        err() << "The size must be at least one dot each way." << Qt::endl;
        return 2;
    }
    std::vector<QByteArray> job;
    try {
        const auto image = phomemo::qimage_black_fn(test_tag(width, height), 128);
        job = phomemo::build_job(image.width, image.height, image.black);
    } catch (const std::exception& e) {
        err() << e.what() << Qt::endl;
        return 2;
    }
    out() << "test label " << size << " → " << width << "x" << height << "px, " << job.size() << " chunks" << Qt::endl;
    return run("Print", [&](phomemo::PrintDone done) {
        phomemo::print_job(address, std::move(job), {.progress = print_line}, std::move(done));
    });
}

}  // namespace

int main(int argc, char** argv) {
    const QString action = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("discover");
    const auto app = tools::make_app(argc, argv, action == "testprint");
    const QStringList args = QCoreApplication::arguments();

    if (action == "discover") return tools::list_printers([] { return phomemo::discover_sync(); });
    if (action == "services" && args.size() >= 3) return services(args[2]);
    if (action == "testprint" && args.size() >= 3) return testprint(args[2], args.value(3, "40x12"));
    return usage();
}
