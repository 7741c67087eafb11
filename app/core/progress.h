// Long work (an export of ten years, an import of a large file) tells whoever started it how
// far it has got, and stops when that caller no longer wants it.
#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

#include <atomic>
#include <cstdint>
#include <functional>

namespace cw {

// Thrown by long work that saw its Progress cancelled. The work leaves nothing behind (no file
// at the chosen name, no rows written), so a caller takes it as "nothing was done". It is no
// std::exception on purpose: a `catch (const std::exception&)` between a poll and the task is
// there to turn failures into sentences, and a cancel passes it untouched. A `catch (...)`
// still sees it, so one that does not rethrow must catch Cancelled first.
class Cancelled {
public:
    const char* what() const noexcept { return "Cancelled."; }
};

// Shared by the caller that may cancel and the work that polls; safe across threads.
// The work calls step() between rows or pages: it throws Cancelled once cancel() was called,
// and otherwise passes how far it is to the report, which runs on the work's own thread.
class Progress {
public:
    // `done` of `total` units (rows, pages); `total` is 0 while unknown.
    using Report = std::function<void(std::int64_t done, std::int64_t total)>;

    Progress() = default;
    explicit Progress(Report report);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void cancel() noexcept;
    bool cancelled() const noexcept;

    // Throws Cancelled when cancelled; else reports done of total.
    void step(std::int64_t done, std::int64_t total) const;
    // Throws Cancelled when cancelled, without a report.
    void check() const;

    // A token nobody can cancel and nobody listens to: the default of work called whole.
    static const Progress& none();

private:
    std::atomic<bool> cancelled_{false};
    Report report_;
};

// The rest of an open file, read a megabyte at a time with `step(read so far, file size)`
// before each block (a step that throws, as a cancelled token does, stops the read); a read
// error throws std::runtime_error with the system's sentence.
QByteArray read_stepping(QFileDevice& file, const std::function<void(std::int64_t, std::int64_t)>& step);

}  // namespace cw
