// What the printer command lines share: their output streams, the printer listing, running
// one driver call to its end, and the application each needs.
#pragma once

#include "app/devices/ble_transport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <exception>
#include <functional>
#include <memory>

namespace cw::tools {

inline QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

inline QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// Lists the printers a driver's scan (`discover_sync`) finds, one "<address>  <name>" a line.
template <typename Discover>
int list_printers(Discover discover_sync) {
    try {
        for (const auto& p : discover_sync()) out() << p.address << "  " << p.name << Qt::endl;
        return 0;
    } catch (const std::exception& e) {
        err() << "Scan failed: " << e.what() << Qt::endl;
        return 1;
    }
}

// Runs one driver call to its end; reports its failure under `what`.
inline int run(const char* what, const std::function<void(ble::Finished)>& start) {
    try {
        ble::block_on(start);
        return 0;
    } catch (const std::exception& e) {
        err() << what << " failed: " << e.what() << Qt::endl;
        return 1;
    }
}

// Drawing text needs a GUI application, on the offscreen platform unless one is chosen: these
// tools never show a window. The rest need only the core one.
inline std::unique_ptr<QCoreApplication> make_app(int& argc, char** argv, bool draws) {
    if (!draws) return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace cw::tools
