// Waiting for what pages read on workers (Page::load_async) to be shown.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>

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

// Holds a read on its worker until the test lets it go; `reached` says the read is there. A
// read at the gate calls arrive().
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::promise<void> arrived;
    std::shared_future<void> reached = arrived.get_future().share();
    std::atomic<bool> told{false};  // one gate may hold several reads

    // Says the read is there (the first time), then waits until the gate is opened.
    void arrive() {
        if (!told.exchange(true)) arrived.set_value();
        opened.wait();
    }
};

}  // namespace cw::test
