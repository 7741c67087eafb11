/*
 * Carries a cancel flag from the caller to the work, which sees it at its next poll and unwinds by
 * exception; the file reader polls through the step it is given before each block.
 */
#include "app/core/progress.h"

#include <QFileDevice>

#include <stdexcept>
#include <utility>

namespace cw {

Progress::Progress(Report report) : report_(std::move(report)) {}

// Relaxed order is enough, as the flag guards no other data.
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

QByteArray read_stepping(QFileDevice& file, const std::function<void(std::int64_t, std::int64_t)>& step) {
    constexpr qint64 BLOCK = 1 << 20;
    const qint64 size = file.size();
    QByteArray data;
    if (size > 0) data.reserve(size);
    while (!file.atEnd()) {
        step(data.size(), size);
        const QByteArray block = file.read(BLOCK);
        if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
        // An empty block without an error ends the loop, which would otherwise spin if the file
        // never reported its end.
        if (block.isEmpty()) break;
        data += block;
    }
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    return data;
}

}  // namespace cw
