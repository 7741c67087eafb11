/*
 * Polls the number of pending worker tasks while running this thread's events, because a finished
 * task is counted off only through them.
 */
#include "support/page_loads.h"

#include "app/ui/kit/page.h"
#include "app/ui/kit/workers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace cw::test {

void wait_for_workers(std::size_t still_running) {
    const QDeadlineTimer deadline(60'000);
    while (ui::detail::pending_count() > still_running && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_LE(ui::detail::pending_count(), still_running) << "a worker task never reported";
    // One more pass runs whatever the last callbacks posted themselves.
    QCoreApplication::processEvents();
}

void refresh_and_wait(ui::Page& page) {
    page.refresh();
    wait_for_workers();
}

}  // namespace cw::test
