// Holding and cancelling the window's long jobs (exports under their progress dialog) from a
// test, without timing: the one long-job thread is kept busy until the test lets it go, so an
// export clicked meanwhile waits, and its Cancel lands before it begins.
#pragma once

#include "support/box_answers.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

class QWidget;

namespace cw::test {

class HeldLongJobs {
public:
    HeldLongJobs();
    ~HeldLongJobs();  // releases, if the test did not
    HeldLongJobs(const HeldLongJobs&) = delete;
    HeldLongJobs& operator=(const HeldLongJobs&) = delete;

    void release();

private:
    std::promise<void> go_;
    bool released_ = false;
};

// Presses Cancel on the progress dialog of the long job started over `over` (the page or
// dialog that asked); false when there is none.
bool cancel_long_job(QWidget& over);

// Runs `start` (what begins a long job over `over`, as an export button does) with the long-job
// thread held, presses Cancel on its dialog, lets the thread go and waits for the outcome.
// Returns every message box shown meanwhile (a cancel shows none). Fails the test when no
// progress dialog came up.
std::vector<SeenBox> start_and_cancel_long_job(QWidget& over, const std::function<void()>& start);

// Whether a file of that name exists, or any file beside it whose name begins with it (a
// temporary left behind).
bool file_or_leftover_at(const QString& path);

// Starts and cancels the long job of `start` (as start_and_cancel_long_job does) twice, writing to
// `path`: first with nothing there, then over an earlier file. Success when neither cancel
// showed a box, the first left no file and no temporary, and the second the earlier bytes alone.
::testing::AssertionResult cancelled_job_leaves_path_alone(QWidget& over, const QString& path,
                                                          const std::function<void()>& start);

}  // namespace cw::test
