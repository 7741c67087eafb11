// The common main of benchmarks that draw (fonts, PDFs, images): an application of the given
// kind on the offscreen platform (drawing needs fonts, not a screen), then the summary run of
// summary_main.h.
#pragma once

#include "support/summary_main.h"

#include <QGuiApplication>

namespace cw::bench {

template <typename Reporter, typename App = QGuiApplication>
int run_gui_bench(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    App app(qt_argc, argv);
    return run_with_summary<Reporter>(argc, argv);
}

}  // namespace cw::bench
