// Encrypted backups, automatic snapshots beside the database, and the start-up health check.
//
// An encrypted backup ("*.copw") is the magic "COPWBKP1", a 16-byte scrypt salt, a 12-byte
// AES-GCM nonce, then the AES-256-GCM ciphertext of a consistent copy of the database with its
// 16-byte tag; the magic is the associated data. Key: scrypt(N = 16384, r = 8, p = 1) over the
// passphrase's UTF-8 bytes, 32 bytes. Snapshots are plain copies named auto-YYYYmmdd-HHMMSS.db
// in the `backups` folder beside the database.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace cw::backup {

// The one error of backup and restore; what() is a sentence for the operator.
class BackupError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct BackupResult {
    QString path;       // the file written
    qint64 bytes = 0;     // size of the container
    qint64 db_bytes = 0;  // size of the database copy inside it
};

struct RestoreResult {
    QString restored_to;                // the database path
    std::optional<QString> safety_copy;  // nothing when no database file existed
    bool requires_restart = true;        // the running connection still sees the old file
};

inline constexpr int AUTO_KEEP = 10;

// The container for `data`, with a fresh salt and nonce.
QByteArray encrypt_bytes(const QByteArray& data, const QString& passphrase);
// The plaintext of a container; BackupError when it is too short, has a bad header, or fails
// authentication (wrong passphrase or changed bytes).
QByteArray decrypt_bytes(const QByteArray& container, const QString& passphrase);

// Writes an encrypted backup of the live database of `conn` to `out_path` (its folder is
// created when missing; an existing file is replaced only once the new one is complete).
// `progress` is polled between blocks of pages and of bytes; a cancel (cw::Cancelled) leaves
// nothing at `out_path` (a file already there stays as it was).
BackupResult backup_database(db::Connection& conn, const QString& out_path, const QString& passphrase,
                             const Progress& progress = Progress::none());
// "copperwynde-backup-YYYYmmdd-HHMM.copw" in local time.
QString default_backup_name(const QDateTime& when = QDateTime::currentDateTime());
// Decrypts, checks and installs a backup over `db_path`, keeping the previous file as a
// safety copy beside it, taken through `live` with SQLite's online backup when it is given
// (else the file's bytes) and renamed to its final name only when whole. The database file
// changes only by the final atomic rename.
// Refused while a change to the file is in progress: a journal or WAL file with content beside
// it, or `live` (the running connection, when given) inside a transaction. `progress` is polled
// between blocks of bytes until the file is checked; a cancel (cw::Cancelled) leaves the
// database file byte for byte as it was and no temporary file beside it.
RestoreResult restore_database(const QString& backup_path, const QString& db_path, const QString& passphrase,
                               const db::Connection* live = nullptr, const Progress& progress = Progress::none());

// A restore split in two, so that its long part can run away from the connection it replaces:
// `stage_restore` reads, decrypts and checks the backup into "<file name>.restore-XXXXXX.db"
// beside the database (the progress and cancel of restore_database; a cancel or failure leaves
// nothing), and `install_staged` puts it in place as restore_database does, refused while a
// change is in progress, the checked copy removed whenever it is not installed. A staged copy
// never installed is one of the leftovers remove_restore_leftovers clears.
// The sentence of a restore refused while a change to the file is in progress.
extern const char* const CHANGE_IN_PROGRESS_TEXT;
struct StagedRestore {
    QString db_path;
    QString checked_copy;
};
StagedRestore stage_restore(const QString& backup_path, const QString& db_path, const QString& passphrase,
                            const Progress& progress = Progress::none());
// stage_restore for an automatic snapshot.
StagedRestore stage_snapshot_restore(const QString& snapshot_path, const QString& db_path,
                                     const Progress& progress = Progress::none());
RestoreResult install_staged(const StagedRestore& staged, const db::Connection* live = nullptr);

// The files a restore left beside `db_path` when it was stopped before its final rename: its
// temporary copy "<file name>.restore-XXXXXX.db" (six letters or digits), the safety copy it
// was still writing, "<file name>.pre-restore-XXXXXX.partial", and those files' "-journal",
// "-wal" and "-shm" files. Removes them and returns the paths removed. Only plain
// files directly beside `db_path` whose names have exactly that shape are touched; a file
// that cannot be removed is left for the next start. Never throws.
QStringList remove_restore_leftovers(const QString& db_path);

// The snapshot folder `backups` beside the database.
QString auto_backup_dir(const QString& db_path);
// Paths of the snapshot files, newest first; empty when the folder does not exist.
QStringList list_auto_snapshots(const QString& db_path);
std::optional<QString> latest_auto_snapshot(const QString& db_path);
// What the health check found at a database path.
enum class DbState {
    Healthy,  // an intact database with at least one table, free to be written
    Missing,  // no file, or an empty one: nothing to keep
    Damaged,  // fails the structural check, holds no table, or is no database at all
    InUse,    // another connection kept it locked for the whole wait: nothing is known of its content
};

struct DbHealth {
    DbState state = DbState::Missing;
    QString detail;  // SQLite's or the file system's words for what was found; empty when healthy
};

// How long the health check waits for another connection's lock before calling the file in use.
inline constexpr int HEALTH_WAIT_MS = 5000;

// Opens an existing file read-write without create, reads its schema whole and checks its
// header against its size, counts the tables and briefly takes the write lock (so that a
// writer elsewhere is found now, not at the first save). That finds a file that is no
// database, is cut short or has a broken schema, at a cost that does not grow with the data;
// broken data pages and indexes out of step with their rows are left to the full check of
// checked_auto_snapshot behind the window. A hot journal left by a crash is rolled back, not
// taken for damage. Never creates a file and never throws.
DbHealth check_db_health(const QString& db_path, int wait_ms = HEALTH_WAIT_MS);
// True only when check_db_health finds the file healthy.
bool db_is_healthy(const QString& db_path);
// Writes a snapshot of `conn` unless nothing changed since the newest one, then keeps the
// newest `keep`. The copy streams through the online backup a bounded number of pages at a
// time into a temporary file beside the snapshots and is compared with the newest one block by
// block, so memory stays small whatever the file's size; it takes the database file's
// permissions. Nothing when skipped (unchanged, or `conn` has an open transaction) or failed;
// never throws.
std::optional<QString> auto_snapshot(db::Connection& conn, const QString& db_path, int keep = AUTO_KEEP);
// What a snapshot with the full integrity check found.
struct CheckedSnapshot {
    std::optional<QString> written;  // the new snapshot; nothing when skipped, unchanged or failed
    std::optional<QString> damage;   // the check's first finding when the file is damaged
};
// Stops a checked snapshot taken on another thread (the quit while the start-up check reads a
// large file): stop() interrupts the copy or the check where it is, and the snapshot then ends
// with neither a file nor a finding, since a check cut short has found nothing. Shared by the
// thread that takes the snapshot and any thread that stops it.
class SnapshotStop {
public:
    void stop() noexcept;
    bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
    // The snapshot's thread names the handle it is reading through (nullptr once done), so a
    // stop can interrupt it; a stop already asked interrupts it at once.
    void reading(sqlite3* handle) noexcept;
    // Test hook: runs on the snapshot's thread as the full check begins.
    std::function<void()> on_check_begins;

private:
    std::mutex mutex_;
    sqlite3* reading_ = nullptr;
    std::atomic<bool> stopped_{false};
};
// auto_snapshot with the full integrity check (PRAGMA integrity_check) of the copy before it
// is kept. The copy is the database page for page, so it fails exactly where the database
// does, and the live file stays unlocked while the check reads. A damaged file gets no
// snapshot: `damage` says what was found. A file another connection keeps locked is skipped,
// never called damaged. The check reads the whole copy: call it on a thread of its own, not
// the window's. Never throws.
// `stop`, when given, can end it early from another thread (SnapshotStop).
CheckedSnapshot checked_auto_snapshot(db::Connection& conn, const QString& db_path, int keep = AUTO_KEEP,
                                      SnapshotStop* stop = nullptr);
// Checks and installs a snapshot over `db_path`, like restore_database.
RestoreResult restore_auto_snapshot(const QString& snapshot_path, const QString& db_path,
                                    const db::Connection* live = nullptr);

}  // namespace cw::backup
