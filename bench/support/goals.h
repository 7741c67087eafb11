// Every goal a benchmark judges, in one place: the benchmarks print their lines from these, and
// the suites check that a figure just over each one is MISSED and one just under is met.
#pragma once

#include "judge.h"

namespace cw::bench::goals {

// bench_pages and every page's own benchmark: a page's data on screen after another
// connection's write, against the bare scan of the rows it reads after that write plus a fill
// of its tables with fixed text (a model reset where the page shows a model), or within one
// frame at 60 Hz; the heartbeat's longest gap, the first visit included; the
// peak resident memory over the walk, the exports, a statement import and a delivery.
inline constexpr Goal PAGE_FILLED{2.0, "x", "bare scan of its rows + fixed-text fill"};
inline constexpr Goal PAGE_ONE_FRAME{16.7, " ms", "one frame at 60 Hz"};
inline constexpr Goal EVENT_LOOP_GAP{100.0, " ms", "longest heartbeat gap of every visit, the first included"};
inline constexpr Goal EXPORT_GAP{100.0, " ms", "longest heartbeat gap while it ran"};
inline constexpr Goal WALK_PEAK{400.0, " MiB", "peak resident since the window was shown"};

// bench_financials: the refresh that reads the books again, after a write; the memory "All
// time" adds; the all-time CSV against a plain writer of the same rows.
inline constexpr Goal FINANCIALS_REFRESH{2.0, "x", "bare scan + model reset of the same rows"};
inline constexpr Goal FINANCIALS_MEMORY{1.5, "x", "bytes of the rows its read holds"};
inline constexpr Goal FINANCIALS_CSV{2.0, "x", "plain writer of the same rows read"};

// bench_exports: a PDF's drawing against a fixed-text PDF of the same strings and pages.
inline constexpr Goal PDF_DRAWN{2.0, "x", "fixed-text PDF of the same strings and pages"};

// bench_startup: the peak until the snapshot is done against the resident size at the window.
inline constexpr Goal STARTUP_PEAK{1.3, "x", "resident at the shown window"};

// Table refreshes against a fixed-text fill of the same table; the Dashboard against its engines.
inline constexpr Goal SCAN_LOG_FILL{2.0, "x", "fixed-text fill of the same table"};
inline constexpr Goal DASHBOARD_REFRESH{1.5, "x", "its engines called in turn on one connection"};

// bench_startup: the launch on the ten-year file against a later launch of an existing new file.
inline constexpr Goal STARTUP_TEN_YEARS{1.5, "x", "a later launch of an existing new file"};

// Engines against the rows they read.
inline constexpr Goal SECOND_REPLAY_SHARE{1.0, "%", "first replay of the same ledger"};
inline constexpr Goal SHUFFLED_REPLAY{1.5, "x", "replay of the same ledger inserted in date order"};
inline constexpr Goal ONBOARDING_TEN_TIMES{11.0, "x", "the same work on a tenth of the data"};
inline constexpr Goal STOCK_LOTS_AND_COGS{2.0, "x", "one replay of the same ledger"};
inline constexpr Goal COMPUTE_STOCK{2.0, "x", "bare scan of the columns it reads"};
inline constexpr Goal PLANNING_SCAN{2.0, "x", "bare scan of the rows it reads"};
inline constexpr Goal PLANNING_TEN_TIMES{11.0, "x", "the same engine on a tenth of the data"};

// bench_dialogs: the window's thread never busy longer than this while a dialog opens,
// changes its choice and saves.
inline constexpr Goal DIALOG_BUSY{100.0, " ms", "longest heartbeat gap of the window's thread"};

// bench_http: one good 100 KB fetch from a local server through the web door.
inline constexpr Goal HTTP_FETCH{2.0, "x", "the same bytes read from a local socket"};

// bench_big_files: a 50 MB statement and a 100,000-row client file read, shown and imported.
inline constexpr Goal BIG_FILE_BUSY{100.0, " ms", "longest heartbeat gap of the window's thread"};
inline constexpr Goal BIG_FILE_PEAK{8.0, "x", "the file's size"};
inline constexpr Goal BIG_FILE_AFTER_CLOSE{10.0, "%", "resident before it opened"};

// Every goal above, for the suites.
inline constexpr Goal ALL[] = {
    PAGE_FILLED,        PAGE_ONE_FRAME,      EVENT_LOOP_GAP,       EXPORT_GAP,          WALK_PEAK,
    FINANCIALS_REFRESH, FINANCIALS_MEMORY,   FINANCIALS_CSV,       PDF_DRAWN,           STARTUP_PEAK,
    SCAN_LOG_FILL,      DASHBOARD_REFRESH,   STARTUP_TEN_YEARS,    SECOND_REPLAY_SHARE, SHUFFLED_REPLAY,
    ONBOARDING_TEN_TIMES, STOCK_LOTS_AND_COGS, COMPUTE_STOCK,      PLANNING_SCAN,       PLANNING_TEN_TIMES,
    DIALOG_BUSY,        HTTP_FETCH,         BIG_FILE_BUSY,       BIG_FILE_PEAK,
    BIG_FILE_AFTER_CLOSE};

// A page's visit judged as bench_pages judges it: its data on screen within PAGE_FILLED of its
// reference (the bare scan of the rows it reads plus the fixed-text fill), or within
// PAGE_ONE_FRAME however small that reference is, since below a frame the ratio measures only
// the window's own work. Both times must have been measured (a time of 0 is none).
inline std::string page_goal_text(double filled_ms, double reference_ms) {
    const double x = ratio(filled_ms, reference_ms);
    const bool measured = std::isfinite(reference_ms) && reference_ms > 0.0 && filled_ms > 0.0;
    const bool by_frame = !met(PAGE_FILLED, x) && measured && met(PAGE_ONE_FRAME, filled_ms);
    return by_frame ? goal_text(PAGE_ONE_FRAME, filled_ms) : goal_text(PAGE_FILLED, x);
}

}  // namespace cw::bench::goals
