#include "app/core/progress.h"

#include <utility>

namespace cw {

Cancelled::Cancelled() : std::runtime_error("Cancelled.") {}

Progress::Progress(Report report) : report_(std::move(report)) {}

void Progress::cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }

bool Progress::cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

void Progress::step(std::int64_t done, std::int64_t total) const {
    check();
    if (report_) report_(done, total);
}

void Progress::check() const {
    if (cancelled()) throw Cancelled();
}

const Progress& Progress::none() {
    static const Progress nobody;
    return nobody;
}

}  // namespace cw
