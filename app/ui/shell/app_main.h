// The desktop application's entry: start-up sequence, theme and main window.
#pragma once

#include "app/core/db.h"
#include "app/ops/backup.h"
#include "app/ui/kit/workers.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/recovery.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

class QApplication;
class QObject;

namespace cw::ui {

class PageRegistry;

// Takes the process from a cold start to the closed window: theme, database, window, event
// loop. Returns the loop's status, or 1 after telling the operator why start-up failed.
// The window is built from `pages`.
int main(int argc, char** argv, const PageRegistry& pages);

// The "Fusion" style and the light palette, whatever the system's appearance, the wheel
// rule of forms (wheel_guard.h), the keyboard rules (keyboard.h) and the rules that keep what
// the operator works with in view (in_view.h); the style elides a combo box's line that is too
// long for it.
void apply_theme(QApplication& app);

// Start-up cannot go on, and nothing was changed; what() is the whole sentence for the operator.
class StartupError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The operator chose Quit at the recovery prompt: start-up ends with nothing more to say.
class StartupQuit : public std::exception {
public:
    const char* what() const noexcept override { return "the operator chose to quit"; }
};

// The database steps of start-up on the file at `db_path`: the file and its folder must be
// writable, the health check with its recovery offer, creating a new database (a missing or
// empty file) or opening the existing one, and the migration. Returns the application's
// connection. Throws StartupError for a file that cannot be written or is in use by another
// program (nothing renamed, nothing restored), StartupQuit when the operator chose Quit, and
// whatever opening, creating or migrating throws.
std::unique_ptr<db::Connection> open_database(const QString& db_path, const RecoveryHooks& hooks = {});

// An automatic snapshot of the file at `db_path` with the full integrity check of its copy
// (backup::checked_auto_snapshot), taken on a thread of its own through a connection of its
// own, so that the window need not wait for either. Its outcome goes to the log, as a
// snapshot's failure is silent to the operator; damage is the exception: a damaged file gets no
// snapshot, and `on_damaged` runs with the check's finding on the thread that made this object
// (the GUI thread), only while this object lives. Destruction waits for the thread. The
// application's quit (stop_running_work) interrupts the copy and its check and waits for the
// thread, so closing the window never waits out a check of a large file; a check cut short
// reports no damage.
class BackgroundSnapshot {
public:
    explicit BackgroundSnapshot(const QString& db_path,
                                std::function<void(const QString& finding)> on_damaged = {});
    ~BackgroundSnapshot();
    BackgroundSnapshot(const BackgroundSnapshot&) = delete;
    BackgroundSnapshot& operator=(const BackgroundSnapshot&) = delete;
    // Returns once the snapshot is taken or skipped.
    void wait();
    // The check's finding once the GUI thread has heard of it; nothing before, or when whole.
    const std::optional<QString>& damage() const { return damage_; }

private:
    std::function<void(const QString&)> on_damaged_;
    std::optional<QString> damage_;
    std::unique_ptr<QObject> receiver_;  // the GUI-thread object the finding is posted to
    backup::SnapshotStop stop_;
    std::unique_ptr<StopAtQuit> at_quit_;
    std::thread thread_;                 // last: it starts once the rest is in place
};

// What start-up leaves running: the connection, the shown window on it and the snapshot
// taken behind the window. Members go in reverse order: the snapshot is waited for first.
struct Started {
    std::unique_ptr<db::Connection> conn;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<BackgroundSnapshot> snapshot;
};

// Everything `main` does between the theme and the event loop on the file at `db_path`:
// open_database, the main window shown, then the snapshot behind it. A failure is told in a
// critical box and gives nothing (the process then exits with status 1); so does Quit,
// without a box. Should the full check behind the window find the file damaged,
// `snapshot->damage()` says so from then on and `on_damaged` runs, both on the GUI thread;
// `main` ends its event loop there and calls restart_after_damage.
std::optional<Started> start(const QString& db_path, const PageRegistry& pages, const RecoveryHooks& hooks = {},
                             std::function<void()> on_damaged = {});

// After the check behind the window of `damaged` found the file at `db_path` damaged: closes
// the snapshot's thread, the window and its connection, so that nothing holds the file, offers
// the recovery as start-up does (offer_auto_recovery: restore the newest snapshot, or start
// fresh with the damaged file kept aside, or quit), then starts again. Nothing when the
// operator chose Quit or the new start failed. After QCoreApplication::exit() every box closes
// at once until exec() runs again, so main calls it from inside a new exec().
std::optional<Started> restart_after_damage(std::optional<Started> damaged, const QString& db_path,
                                            const PageRegistry& pages, const RecoveryHooks& hooks = {},
                                            std::function<void()> on_damaged = {});

namespace detail {
// Why the file at `db_path`, or the folder that holds or will hold it, cannot be written, as
// the operator's sentence naming the path and the system's reason; nothing when both can be.
std::optional<QString> cannot_write(const QString& db_path);
}  // namespace detail

}  // namespace cw::ui
