// What the window benchmarks measure the window's thread with: a heartbeat timer whose longest
// gap is the longest the event loop was blocked, the wait for every worker's report, a box
// answerer for the outcomes an operator would read, and a working copy of the ten-year file.
// Header-only: only benchmarks that link the window include it.
#pragma once

#include "support/dataset.h"

#include "app/ui/kit/workers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace cw::bench {

// How often the heartbeat beats: a gap is measured to about this much.
inline constexpr int HEARTBEAT_MS = 10;

inline double ms_since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Every worker's report handed on and its outcome painted.
inline void settle() {
    while (ui::detail::pending_count() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::processEvents();
}

// A timer beating every HEARTBEAT_MS from its start, keeping the longest the event loop went
// without a beat; the clock counts from the start too.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(HEARTBEAT_MS);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = ms_since(clock_);
            gap_ = std::max(gap_, now - last_beat_);
            last_beat_ = now;
        });
        timer_.start();
        clock_.start();
    }
    double elapsed() const { return ms_since(clock_); }
    // The longest gap up to now, the one still open included.
    double longest_gap() const { return std::max(gap_, elapsed() - last_beat_); }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    double last_beat_ = 0.0, gap_ = 0.0;
};

// Answers every message box as soon as it is up by its first button, keeping what each said:
// an outcome is a box, and the operator reads it while the loop runs its own.
class BoxAnswerer {
public:
    BoxAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->buttons().isEmpty()) return;
            said_ << box->windowTitle();
            box->buttons().front()->click();
        });
        timer_.start(HEARTBEAT_MS);
    }
    // The titles of the boxes answered since the last call.
    QString take() {
        const QString out = said_.join(QStringLiteral(", "));
        said_.clear();
        return out;
    }

private:
    QTimer timer_;
    QStringList said_;
};

// A working copy of the ten-year file for this run, in `dir`; the kept file is never written.
inline QString ten_year_copy(const QTemporaryDir& dir) {
    const QString copy = dir.filePath("copperwynde.db");
    QFile::copy(ten_year_dataset_file(), copy);
    return copy;
}

}  // namespace cw::bench
