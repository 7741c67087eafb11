// A test that must see a screen of a given size: the offscreen platform's screen is fixed when
// the process starts, so the test runs again in a process of its own with that screen.
#pragma once

#include <QSize>

namespace cw::test {

// True when this process's screen is `size` and the calling test goes on here. Otherwise runs
// the calling test alone again in a child process whose offscreen screen is `size` (its output
// shown and its failure reported as this test's) and returns false: the caller then returns.
bool on_screen(QSize size);

}  // namespace cw::test
