// Waiting for what pages read on workers (Page::load_async) to be shown.
#pragma once

#include <cstddef>

namespace cw::ui {
class Page;
}

namespace cw::test {

// Spins the event loop until at most `still_running` worker tasks are pending (every other
// one has reported and its callback has run). Tasks still pending after a minute fail the
// test instead of hanging it.
void wait_for_workers(std::size_t still_running = 0);
// Refreshes `page` and waits until what it read is shown.
void refresh_and_wait(ui::Page& page);

}  // namespace cw::test
