// The common main of benchmarks that build widgets: an application on the offscreen platform
// (a benchmark needs no screen), then the summary run of summary_main.h.
#pragma once

#include "support/gui_main.h"

#include "app/ui/kit/workers.h"

#include <QApplication>

namespace cw::bench {

// Spins the event loop until every worker task has reported and its result is shown: a page
// that reads on a worker has refreshed only then.
inline void wait_for_workers() {
    while (ui::detail::pending_count() > 0) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

template <typename Reporter>
int run_widget_bench(int argc, char** argv) {
    return run_gui_bench<Reporter, QApplication>(argc, argv);
}

}  // namespace cw::bench
