// The start-up offer to restore the newest automatic snapshot when the database file is
// missing or damaged.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace cw::ui {

enum class RecoveryAnswer { Restore, StartFresh, Quit };

// How the prompt talks to the operator. Empty members use the real message boxes; start-up
// passes none, tests pass their own.
struct RecoveryHooks {
    // Asks whether to restore the snapshot taken `when` (already formatted for display):
    // Restore or StartFresh.
    std::function<RecoveryAnswer(const QString& when)> ask;
    // Asks what to do about the damaged file at `db_path` when no snapshot exists: StartFresh
    // or Quit.
    std::function<RecoveryAnswer(const QString& db_path)> ask_without_backup;
    // Reports a failure with a title and a sentence.
    std::function<void(const QString& title, const QString& text)> report;
    // Tells what was done (which snapshot came back, where the old file was kept).
    std::function<void(const QString& title, const QString& text)> inform;
};

// A snapshot's time as the prompt shows it, e.g. "Jul 01, 2026 at 02:30 PM".
QString snapshot_time_text(const QDateTime& when);

// The "Recover your data" box for a snapshot taken `when`, not yet shown. Its accepting,
// default button is "Restore Backup"; "Start Fresh" rejects.
std::unique_ptr<QMessageBox> recovery_box(const QString& when, QWidget* parent = nullptr);

// The box for a damaged file at `db_path` with no snapshot to restore, not yet shown:
// "Start Fresh" accepts, "Quit" rejects and is the default.
std::unique_ptr<QMessageBox> no_backup_box(const QString& db_path, QWidget* parent = nullptr);

enum class RecoveryOutcome { Continue, Quit };

// Offers the newest snapshot beside `db_path`. Restore installs it; Start Fresh (or closing
// the box) installs nothing, and a damaged file that is not empty is first renamed aside so
// that the new database does not replace it unseen. With no snapshot, a damaged file gets the
// choice of Start Fresh (the same setting aside) or Quit; a missing one asks nothing. What was
// restored or kept aside is told afterwards. Failures are reported and never thrown: start-up
// goes on unless the operator chose Quit.
RecoveryOutcome offer_auto_recovery(const QString& db_path, const RecoveryHooks& hooks = {});

namespace detail {

// Renames the file at `db_path` (with any journal beside it) to
// "<file>.<YYYYmmdd-HHMMSS>.damaged" without replacing an existing name; returns the new
// path. Throws std::runtime_error with an operator's sentence when the rename fails.
QString set_aside_damaged(const QString& db_path, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace detail

}  // namespace cw::ui
