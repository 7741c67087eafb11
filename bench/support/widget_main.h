// The common main of benchmarks that build widgets: an application on the offscreen platform
// (a benchmark needs no screen), then the summary run of summary_main.h.
#pragma once

#include "support/summary_main.h"

#include <QApplication>

namespace cw::bench {

template <typename Reporter>
int run_widget_bench(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    return run_with_summary<Reporter>(argc, argv);
}

}  // namespace cw::bench
