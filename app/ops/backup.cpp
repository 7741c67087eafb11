#include "app/ops/backup.h"

#include "app/core/progress.h"
#include "app/core/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cw::backup {

const char* const CHANGE_IN_PROGRESS_TEXT =
    "The database has a change in progress, so nothing was restored. Finish or cancel the change "
    "(or quit and reopen Copperwynde), then restore again.";

namespace {

constexpr char MAGIC[] = "COPWBKP1";
constexpr int MAGIC_LEN = 8;
constexpr int SALT_LEN = 16;
constexpr int NONCE_LEN = 12;
constexpr int TAG_LEN = 16;
constexpr int HEADER_LEN = MAGIC_LEN + SALT_LEN + NONCE_LEN;  // 36
constexpr int KEY_LEN = 32;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Only the fuzz build defines this (CMake with CW_FUZZ): a key in microseconds, so that the
// container's targets try thousands of inputs a second. The program always derives with 16384.
constexpr std::uint64_t SCRYPT_N = 16;
#else
constexpr std::uint64_t SCRYPT_N = 16384;
#endif
constexpr std::uint64_t SCRYPT_R = 8;
constexpr std::uint64_t SCRYPT_P = 1;
// scrypt needs 128 * N * r = 16 MiB; leave OpenSSL headroom above that.
constexpr std::uint64_t SCRYPT_MAXMEM = 64ull * 1024 * 1024;
// EVP updates take an int length; large databases go through in slices.
constexpr qsizetype CIPHER_SLICE = qsizetype{1} << 30;

constexpr char SQLITE_HEADER[] = "SQLite format 3";  // with its terminating zero: 16 bytes
constexpr int SQLITE_HEADER_LEN = 16;

// The restore's temporary copy is "<database file name>" RESTORE_INFIX "XXXXXX.db", and the
// safety copy is written as "<database file name>" SAFETY_INFIX "XXXXXX.partial" first.
constexpr char RESTORE_INFIX[] = ".restore-";
constexpr char SAFETY_INFIX[] = ".pre-restore-";

const char* const TOO_SHORT = "Not a valid Copperwynde backup file (too short).";
const char* const BAD_HEADER = "Not a valid Copperwynde backup file (bad header).";
const char* const NOT_AUTHENTIC = "Wrong passphrase, or the backup file is corrupted.";
const char* const NOT_A_DATABASE = "That file is not a Copperwynde database.";
const char* const FAILED_CHECK = "The backup failed an integrity check and was not restored.";

BackupError error_with(const char* sentence, const QString& detail) {
    return BackupError(sentence + detail.toStdString());
}

// Wipes a buffer when the scope ends, whichever way it ends.
class Wipe {
public:
    Wipe(void* p, std::size_t n) : p_(p), n_(n) {}
    ~Wipe() {
        if (p_ && n_) OPENSSL_cleanse(p_, n_);
    }
    Wipe(const Wipe&) = delete;
    Wipe& operator=(const Wipe&) = delete;

private:
    void* p_;
    std::size_t n_;
};

// Runs a clean-up when the scope ends unless dismissed: keeps every failure path tidy.
class OnFailure {
public:
    explicit OnFailure(std::function<void()> fn) : fn_(std::move(fn)) {}
    ~OnFailure() {
        if (fn_) fn_();
    }
    OnFailure(const OnFailure&) = delete;
    OnFailure& operator=(const OnFailure&) = delete;
    void dismiss() { fn_ = nullptr; }

private:
    std::function<void()> fn_;
};

unsigned char* bytes(QByteArray& a, qsizetype offset = 0) {
    return reinterpret_cast<unsigned char*>(a.data()) + offset;
}
const unsigned char* bytes(const QByteArray& a, qsizetype offset = 0) {
    return reinterpret_cast<const unsigned char*>(a.constData()) + offset;
}

bool has_sqlite_header(const QByteArray& data) {
    return data.size() >= SQLITE_HEADER_LEN && std::memcmp(data.constData(), SQLITE_HEADER, SQLITE_HEADER_LEN) == 0;
}

// A file this build cannot open would be installed only to be refused at the next start,
// with the operator left to find the safety copy. The format version is the header's
// `PRAGMA user_version` (four big-endian bytes at offset 60 of the 100-byte header), read
// from the candidate's bytes before anything is written.
void check_format_version(const QByteArray& candidate) {
    constexpr qsizetype USER_VERSION_AT = 60;
    constexpr qsizetype HEADER_SIZE = 100;
    if (candidate.size() < HEADER_SIZE) return;  // the integrity check refuses such a file
    const qint32 version = qFromBigEndian<qint32>(candidate.constData() + USER_VERSION_AT);
    if (const auto why = db::unreadable_format(version)) throw BackupError(why->toStdString());
}

// ---------------------------------------------------------------- key and cipher

void derive_key(const QString& passphrase, const unsigned char* salt, unsigned char* key) {
    if (passphrase.isEmpty()) throw BackupError("A passphrase is required.");
    QByteArray pw = passphrase.toUtf8();
    Wipe wipe_pw(pw.data(), static_cast<std::size_t>(pw.size()));
    if (EVP_PBE_scrypt(pw.constData(), static_cast<std::size_t>(pw.size()), salt, SALT_LEN, SCRYPT_N, SCRYPT_R,
                       SCRYPT_P, SCRYPT_MAXMEM, key, KEY_LEN) != 1)
        throw BackupError("Could not derive the encryption key.");
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx new_gcm_context(bool encrypt, const unsigned char* key, const unsigned char* nonce) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    auto init = encrypt ? &EVP_EncryptInit_ex : &EVP_DecryptInit_ex;
    if (!ctx || init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) != 1 ||
        init(ctx.get(), nullptr, nullptr, key, nonce) != 1)
        throw BackupError("The encryption library could not be started.");
    return ctx;
}

// Feeds `n` bytes through the cipher, slice by slice; the magic goes in first as associated data.
bool run_gcm(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* in, unsigned char* out, qsizetype n) {
    auto update = encrypt ? &EVP_EncryptUpdate : &EVP_DecryptUpdate;
    int len = 0;
    if (update(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(MAGIC), MAGIC_LEN) != 1) return false;
    for (qsizetype off = 0; off < n; off += CIPHER_SLICE) {
        const int chunk = static_cast<int>(std::min(CIPHER_SLICE, n - off));
        if (update(ctx, out + off, &len, in + off, chunk) != 1) return false;
    }
    return true;
}

// ---------------------------------------------------------------- files

// Bytes written between two polls of a run's token.
constexpr qint64 IO_CHUNK = 1 << 20;

// One stage of a run that has `count` of them, reported on one scale of 1,000 a stage so the
// bar moves forward through them all.
struct Stage {
    const Progress& progress;
    int index = 0;
    int count = 1;
    void step(std::int64_t done, std::int64_t total) const {
        const std::int64_t part = total > 0 ? std::clamp<std::int64_t>(done * 1000 / total, 0, 1000) : 0;
        progress.step(index * 1000 + part, count * 1000);
    }
};

// Writes `data` to `f` a block at a time, a step before each; false when a block was not
// written whole.
bool write_stepping(QFileDevice& f, const QByteArray& data, const Stage& stage) {
    for (qint64 at = 0; at < data.size(); at += IO_CHUNK) {
        stage.step(at, data.size());
        const qint64 n = std::min<qint64>(IO_CHUNK, data.size() - at);
        if (f.write(data.constData() + at, n) != n) return false;
    }
    return true;
}

QByteArray read_whole_file(const QString& path, const Stage& stage) {
    if (QFileInfo(path).isDir()) throw std::runtime_error(QString("%1 is a folder").arg(path).toStdString());
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
    return read_stepping(f, [&](std::int64_t done, std::int64_t total) { stage.step(done, total); });
}

// Writes `data` to `path` through a temporary file in the same folder renamed into place, so
// a failure or a cancel never leaves a partial file under that name (an uncommitted QSaveFile
// removes its temporary file).
void write_whole_file(const QString& path, const QByteArray& data, const Stage& stage) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QString("could not create the folder %1").arg(folder).toStdString());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(f.errorString().toStdString());
    if (!write_stepping(f, data, stage)) throw std::runtime_error(f.errorString().toStdString());
    stage.progress.check();
    if (!f.commit()) throw std::runtime_error(f.errorString().toStdString());
}

// Flushes a file to the disk, so that a rename after it never exposes a file whose bytes are
// still only in the page cache.
bool sync_to_disk(QFileDevice& f) {
    if (!f.flush()) return false;
#ifdef Q_OS_UNIX
    if (::fsync(f.handle()) != 0) return false;
#endif
    return true;
}

void sync_folder([[maybe_unused]] const QString& folder) {
#ifdef Q_OS_UNIX
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

std::filesystem::path fs_path(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void remove_with_sidecars(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + suffix);
}

// ---------------------------------------------------------------- database files

// Pages copied into memory between two polls of a backup's token.
constexpr int COPY_STEP_PAGES = 4096;

// Copies the whole database of `conn` into memory with the online backup interface. The copy
// never touches the disk, so no plaintext file is left behind whatever fails.
QByteArray consistent_copy(db::Connection& conn, const Stage& stage) {
    // An in-memory destination refuses a source of another page size, so match it first.
    std::int64_t page_size = 4096;
    if (const auto v = conn.scalar("PRAGMA main.page_size")) page_size = v->as_integer().value_or(page_size);

    sqlite3* mem = nullptr;
    int rc = sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> mem_guard(mem, &sqlite3_close);
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errstr(rc));
    const QByteArray pragma = "PRAGMA page_size = " + QByteArray::number(page_size);
    if (sqlite3_exec(mem, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(mem));

    sqlite3_backup* copy = sqlite3_backup_init(mem, "main", conn.handle(), "main");
    if (!copy) throw std::runtime_error(sqlite3_errmsg(mem));
    {
        // Copied a step at a time so a cancel is heard; a commit elsewhere between two steps
        // starts the copy over, and should that keep happening the rest goes in one step.
        std::unique_ptr<sqlite3_backup, decltype(&sqlite3_backup_finish)> copy_guard(copy, &sqlite3_backup_finish);
        stage.step(0, 1);
        int pages = COPY_STEP_PAGES;
        for (int steps = 1; (rc = sqlite3_backup_step(copy, pages)) == SQLITE_OK; ++steps) {
            const int total = sqlite3_backup_pagecount(copy);
            stage.step(total - sqlite3_backup_remaining(copy), total);
            if (steps > 2 * (total / COPY_STEP_PAGES + 1)) pages = -1;
        }
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errstr(rc));

    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(mem, "main", &size, 0);
    if (!image) throw std::runtime_error("out of memory");
    std::unique_ptr<unsigned char, decltype(&sqlite3_free)> image_guard(image, &sqlite3_free);
    mem_guard.reset();
    return QByteArray(reinterpret_cast<const char*>(image), static_cast<qsizetype>(size));
}

// Pages copied per step of a snapshot: the source is read-locked for one step at a time, so a
// writer waits at most a step, and no more than a step's pages are in memory.
constexpr int SNAPSHOT_STEP_PAGES = 1024;
// The names of snapshots still being written.
const char* const PARTIAL_SNAPSHOTS = ".auto-*.partial";

// SQLite's result code and words, for a failure of the snapshot's own handle.
struct SqliteFailure : std::runtime_error {
    SqliteFailure(int rc, const char* message) : std::runtime_error(message), code(rc & 0xff) {}
    int code;
};

using Handle = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

// Copies the main database of `source` page by page through the online backup interface into
// the empty file at `path`, which is then an SQLite file of its own (synced to the disk);
// returns its open handle.
Handle copy_into_file(sqlite3* source, const QString& path, const SnapshotStop* stop = nullptr) {
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    Handle dest(h, &sqlite3_close);
    if (rc != SQLITE_OK) throw SqliteFailure(rc, h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
    // A copy that fails is removed whole, so it needs no journal of its own.
    sqlite3_exec(h, "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
    sqlite3_backup* copy = sqlite3_backup_init(h, "main", source, "main");
    if (!copy) throw SqliteFailure(sqlite3_errcode(h), sqlite3_errmsg(h));
    // A commit elsewhere between two steps starts the copy over; should that keep happening,
    // the rest goes in one step rather than never ending.
    int pages = SNAPSHOT_STEP_PAGES;
    for (int steps = 1; (rc = sqlite3_backup_step(copy, pages)) == SQLITE_OK; ++steps) {
        if (stop && stop->stopped()) {
            rc = SQLITE_INTERRUPT;
            break;
        }
        if (steps > 2 * (sqlite3_backup_pagecount(copy) / SNAPSHOT_STEP_PAGES + 1)) pages = -1;
    }
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE) throw SqliteFailure(rc, sqlite3_errstr(rc));
    return dest;
}

// A check's first row as a finding: nothing for "ok".
std::optional<QString> finding_in_row(sqlite3_stmt* stmt) {
    const auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    if (text && std::strcmp(text, "ok") == 0) return std::nullopt;
    return QString::fromUtf8(text ? text : "the integrity check failed");
}

// The full integrity check of an open handle: nothing when it finds the file whole, else its
// first finding. Damage that stops the check itself counts as a finding; any other failure
// (memory, the disk) throws.
std::optional<QString> integrity_finding(sqlite3* h) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    std::optional<QString> finding;
    if (rc == SQLITE_ROW) {
        finding = finding_in_row(stmt);
    } else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
        finding = QString::fromUtf8(sqlite3_errmsg(h));
    } else {
        const SqliteFailure failure(rc, sqlite3_errmsg(h));
        sqlite3_finalize(stmt);
        throw failure;
    }
    sqlite3_finalize(stmt);
    return finding;
}

// Whether two files hold the same bytes, read a block at a time.
bool same_bytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    constexpr qint64 BLOCK = 1 << 20;
    std::vector<char> ba(BLOCK), bb(BLOCK);
    for (;;) {
        const qint64 na = fa.read(ba.data(), BLOCK), nb = fb.read(bb.data(), BLOCK);
        if (na < 0 || na != nb) return false;
        if (na == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
    }
}

struct FileCheck {
    bool busy = false;  // another connection held a lock for the whole wait
    bool integrity_ok = false;
    long long tables = 0;
    QString error;  // SQLite's words for the first failure
};

bool is_busy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// How much of a file a check reads. `Structure` reads the header and the schema only, a cost
// that does not grow with the data: a file that is no database, is cut short (its size below
// the page count its header records, or no whole number of pages) or whose schema pages are
// broken. `Full` is SQLite's integrity check: every page, and every index entry matched with
// its row. The start path takes `Structure`; `Full` runs on a snapshot's copy behind the window
// (`PRAGMA quick_check` on the ten-year file alone took twice a whole launch on a new one).
enum class Check { Structure, Full };

// What the header of the file at `path` says is wrong with it; none for a sound header.
std::optional<QString> header_finding(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QStringLiteral("file is not a database");
    auto u16 = [&](int at) { return (quint32(quint8(header[at])) << 8) | quint8(header[at + 1]); };
    auto u32 = [&](int at) { return (u16(at) << 16) | u16(at + 2); };
    const qint64 page_size = u16(16) == 1 ? 65536 : u16(16);
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0)
        return QStringLiteral("file is not a database");
    const qint64 size = file.size();
    if (size % page_size != 0) return QStringLiteral("the file is cut short");
    // The header's page count holds only while its "valid for" number equals the change counter.
    const qint64 pages = u32(28);
    if (u32(92) == u32(24) && pages > 0 && size < pages * page_size) return QStringLiteral("the file is cut short");
    return std::nullopt;
}

// Opens an existing file read-write without create: an absent file is never made, and a hot
// journal left by a crash is rolled back instead of being taken for damage. With `probe_write`
// the write lock is taken and given back at once, so a writer elsewhere is found now.
FileCheck check_database_file(const QString& path, int wait_ms, bool probe_write, Check check) {
    FileCheck out;
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(h, &sqlite3_close);
    auto failed = [&](int code) {
        out.busy = is_busy(code);
        if (out.error.isEmpty()) out.error = QString::fromUtf8(h ? sqlite3_errmsg(h) : sqlite3_errstr(code));
        return false;
    };
    if (rc != SQLITE_OK) {
        failed(rc);
        return out;
    }
    sqlite3_busy_timeout(h, wait_ms);

    auto first_row = [&](const char* sql, auto&& read) {
        sqlite3_stmt* stmt = nullptr;
        int code = sqlite3_prepare_v2(h, sql, -1, &stmt, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return failed(code);
        }
        code = sqlite3_step(stmt);
        if (code == SQLITE_ROW) read(stmt);
        sqlite3_finalize(stmt);
        return code == SQLITE_ROW || failed(code);
    };
    if (check == Check::Full) {
        if (!first_row("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
                const auto finding = finding_in_row(s);
                out.integrity_ok = !finding;
                if (finding) out.error = *finding;
            }))
            return out;
    } else {
        out.integrity_ok = true;
    }
    // Every schema row read whole, overflow pages included: a broken schema page fails here.
    // The first read also rolls a hot journal back, so the header is read after it, as the
    // crash left it no longer.
    if (out.integrity_ok &&
        !first_row("SELECT count(*) FILTER (WHERE type = 'table'), sum(length(sql)) FROM sqlite_master",
                   [&](sqlite3_stmt* s) { out.tables = sqlite3_column_int64(s, 0); }))
        out.integrity_ok = false;
    if (out.integrity_ok && check == Check::Structure) {
        if (const auto finding = header_finding(path)) {
            out.integrity_ok = false;
            out.error = *finding;
        }
    }
    if (out.integrity_ok && probe_write) {
        rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        else if (is_busy(rc))
            failed(rc);
    }
    return out;
}

// ---------------------------------------------------------------- install

BackupError install_error(const QString& detail) {
    return error_with("Could not install the restored database: ", detail);
}

// Creates a folder with its missing parents and, unless kept, removes again exactly the
// folders it created (when they are still empty).
class CreatedFolders {
public:
    explicit CreatedFolders(const QString& folder) {
        for (QString p = QDir::cleanPath(folder); !QFileInfo::exists(p);) {
            created_.push_back(p);
            const QString parent = QFileInfo(p).absolutePath();
            if (parent == p) break;
            p = parent;
        }
        ok_ = QDir().mkpath(folder);
    }
    ~CreatedFolders() {
        if (keep_) return;
        for (const auto& p : created_) QDir().rmdir(p);
    }
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    bool ok() const { return ok_; }
    void keep() { keep_ = true; }

private:
    QStringList created_;
    bool ok_ = false;
    bool keep_ = false;
};

// Copies the database file's bytes into `dst`, synced to the disk.
void copy_bytes(const QString& db_path, QFileDevice& dst) {
    QFile src(db_path);
    if (!src.open(QIODevice::ReadOnly)) throw install_error(src.errorString());
    constexpr qint64 CHUNK = 1 << 20;
    while (!src.atEnd()) {
        const QByteArray chunk = src.read(CHUNK);
        if (src.error() != QFileDevice::NoError) throw install_error(src.errorString());
        if (dst.write(chunk) != chunk.size()) throw install_error(dst.errorString());
    }
    if (!sync_to_disk(dst)) throw install_error(dst.errorString());
}

// Copies the database beside itself as "<file>.<local time>.pre-restore". The copy is made
// under a temporary name ("<file name>.pre-restore-XXXXXX.partial", which start-up clears) and
// takes its final name only when whole, so a kill never leaves a cut-short safety copy. From
// `live` it goes through the online backup, which reads under SQLite's lock, so a commit of
// another connection meanwhile cannot tear it; without a connection (start-up's recovery, over
// a file that may be damaged and that nothing has open) the file's bytes are copied. An
// existing safety copy is never replaced: a taken name gets a numbered suffix.
QString write_safety_copy(const QString& db_path, const db::Connection* live) {
    const QFileInfo target(db_path);
    QTemporaryFile tmp(QDir(target.absolutePath()).filePath(target.fileName() + SAFETY_INFIX + "XXXXXX.partial"));
    tmp.setAutoRemove(false);
    if (!tmp.open()) throw install_error(tmp.errorString());
    const QString tmp_path = tmp.fileName();
    OnFailure remove_tmp([&] {
        tmp.close();
        remove_with_sidecars(tmp_path);
    });
    if (live) {
        tmp.close();  // SQLite opens it next
        try {
            copy_into_file(live->handle(), tmp_path);
        } catch (const SqliteFailure& e) {
            throw install_error(QString::fromUtf8(e.what()));
        }
    } else {
        copy_bytes(db_path, tmp);
        tmp.close();
    }
    QFile::setPermissions(tmp_path, QFile::permissions(db_path));

    const QString stem = db_path + "." + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = stem + (n == 1 ? QString() : QString("-%1").arg(n)) + ".pre-restore";
        if (QFileInfo::exists(candidate)) continue;
        // QFile::rename never replaces a file already at the new name.
        QFile whole(tmp_path);
        if (!whole.rename(candidate)) {
            if (QFileInfo::exists(candidate)) continue;
            throw install_error(whole.errorString());
        }
        sync_folder(target.absolutePath());
        remove_tmp.dismiss();
        return candidate;
    }
    throw install_error(QString("no free name for the safety copy beside %1").arg(db_path));
}

// The candidate written to a temporary file beside the database (its folder must exist) and
// given the full check; its path. A cancel is heard until the check is done; on any failure
// the temporary file is gone again.
QString write_checked_copy(const QByteArray& candidate, const QString& db_path, const Stage& stage) {
    if (!has_sqlite_header(candidate)) throw BackupError(NOT_A_DATABASE);
    check_format_version(candidate);

    // The temporary file lives in the database's own folder, so the final rename is atomic.
    const QFileInfo target(db_path);
    QTemporaryFile tmp(QDir(target.absolutePath()).filePath(target.fileName() + RESTORE_INFIX + "XXXXXX.db"));
    tmp.setAutoRemove(false);
    if (!tmp.open()) throw install_error(tmp.errorString());  // created owner-only
    const QString tmp_path = tmp.fileName();
    OnFailure remove_tmp([&] {
        tmp.close();
        remove_with_sidecars(tmp_path);
    });
    if (!write_stepping(tmp, candidate, stage) || !sync_to_disk(tmp)) throw install_error(tmp.errorString());
    tmp.close();

    const FileCheck check = check_database_file(tmp_path, HEALTH_WAIT_MS, false, Check::Full);
    if (!check.integrity_ok) throw BackupError(FAILED_CHECK);
    // An intact file without a single table would only stop the next start.
    if (check.tables == 0) throw BackupError(NOT_A_DATABASE);
    stage.progress.check();
    remove_tmp.dismiss();
    return tmp_path;
}

// Puts a checked copy in place of the database, keeping a safety copy of the old file; on any
// failure the checked copy is removed and the database file is as it was.
RestoreResult put_in_place(const QString& tmp_path, const QString& db_path, const db::Connection* live) {
    OnFailure remove_tmp([&] { remove_with_sidecars(tmp_path); });
    // Checked last before the file is touched: a change in progress would reach the safety copy
    // half made, and its journal would be played into the restored file at the next open.
    if (live && live->in_transaction()) throw BackupError(CHANGE_IN_PROGRESS_TEXT);
    for (const char* suffix : {"-journal", "-wal"}) {
        const QFileInfo companion(db_path + suffix);
        if (companion.exists() && companion.size() > 0) throw BackupError(CHANGE_IN_PROGRESS_TEXT);
    }

    std::optional<QString> safety;
    if (QFileInfo::exists(db_path)) safety = write_safety_copy(db_path, live);
    OnFailure remove_safety([&] {
        if (safety) QFile::remove(*safety);
    });

    std::error_code ec;
    std::filesystem::rename(fs_path(tmp_path), fs_path(db_path), ec);
    if (ec) throw install_error(QString::fromStdString(ec.message()));
    sync_folder(QFileInfo(db_path).absolutePath());

    remove_tmp.dismiss();
    remove_safety.dismiss();
    return RestoreResult{.restored_to = db_path, .safety_copy = safety, .requires_restart = true};
}

// Hands the checked copy of `candidate` beside `db_path` to `then`; the folder, created when
// missing, is removed again when either fails.
template <typename Then>
auto with_checked_copy(const QByteArray& candidate, const QString& db_path, const Stage& stage, Then then) {
    const QString folder = QFileInfo(db_path).absolutePath();
    CreatedFolders folders(folder);
    if (!folders.ok()) throw install_error(QString("could not create the folder %1").arg(folder));
    auto result = then(write_checked_copy(candidate, db_path, stage));
    folders.keep();
    return result;
}

// A cancel is heard until the safety copy is begun; from there the install runs to its end,
// and until there the database file has not been touched.
RestoreResult install(const QByteArray& candidate, const QString& db_path, const db::Connection* live,
                      const Stage& stage) {
    return with_checked_copy(candidate, db_path, stage,
                             [&](const QString& tmp_path) { return put_in_place(tmp_path, db_path, live); });
}

StagedRestore stage_copy(const QByteArray& candidate, const QString& db_path, const Stage& stage) {
    return with_checked_copy(candidate, db_path, stage, [&](const QString& tmp_path) {
        return StagedRestore{.db_path = db_path, .checked_copy = tmp_path};
    });
}

// A free name for a new snapshot that sorts after the newest one, so that listing and
// pruning see it as the newest even when several states fall within one second: "_NN"
// sorts after ".db". Should the clock have gone back, any free name will do.
QString new_snapshot_path(const QDir& dir, const QString& newest) {
    const QString stem = "auto-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString fallback;
    for (int n = 0; n < 100; ++n) {
        const QString name = stem + (n == 0 ? QString() : QString("_%1").arg(n, 2, 10, QChar('0'))) + ".db";
        if (QFileInfo::exists(dir.filePath(name))) continue;
        if (name.compare(newest) > 0) return dir.filePath(name);
        if (fallback.isEmpty()) fallback = dir.filePath(name);
    }
    return fallback;
}

}  // namespace

// ---------------------------------------------------------------- container

QByteArray encrypt_bytes(const QByteArray& data, const QString& passphrase) {
    QByteArray out(HEADER_LEN + data.size() + TAG_LEN, Qt::Uninitialized);
    std::memcpy(out.data(), MAGIC, MAGIC_LEN);
    if (RAND_bytes(bytes(out, MAGIC_LEN), SALT_LEN + NONCE_LEN) != 1)
        throw BackupError("The system's secure random source is not available.");
    const unsigned char* salt = bytes(out, MAGIC_LEN);
    const unsigned char* nonce = bytes(out, MAGIC_LEN + SALT_LEN);

    unsigned char key[KEY_LEN];
    Wipe wipe_key(key, sizeof key);
    derive_key(passphrase, salt, key);

    CipherCtx ctx = new_gcm_context(true, key, nonce);
    unsigned char* body = bytes(out, HEADER_LEN);
    int len = 0;
    if (!run_gcm(ctx.get(), true, bytes(data), body, data.size()) ||
        EVP_EncryptFinal_ex(ctx.get(), body + data.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_LEN, body + data.size()) != 1)
        throw BackupError("The backup could not be encrypted.");
    return out;
}

QByteArray decrypt_bytes(const QByteArray& container, const QString& passphrase) {
    if (container.size() < HEADER_LEN) throw BackupError(TOO_SHORT);
    if (std::memcmp(container.constData(), MAGIC, MAGIC_LEN) != 0) throw BackupError(BAD_HEADER);
    const unsigned char* salt = bytes(container, MAGIC_LEN);
    const unsigned char* nonce = bytes(container, MAGIC_LEN + SALT_LEN);

    unsigned char key[KEY_LEN];
    Wipe wipe_key(key, sizeof key);
    derive_key(passphrase, salt, key);

    // A container of 36 to 51 bytes has no room for a tag: it cannot authenticate.
    const qsizetype body_len = container.size() - HEADER_LEN - TAG_LEN;
    if (body_len < 0) throw BackupError(NOT_AUTHENTIC);

    CipherCtx ctx = new_gcm_context(false, key, nonce);
    QByteArray plain(body_len, Qt::Uninitialized);
    QByteArray tag = container.right(TAG_LEN);
    int len = 0;
    const bool ok = run_gcm(ctx.get(), false, bytes(container, HEADER_LEN), bytes(plain), body_len) &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_LEN, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), bytes(plain, body_len), &len) == 1;
    if (!ok) {
        // Unauthenticated bytes are never handed out, nor left in memory.
        OPENSSL_cleanse(plain.data(), static_cast<std::size_t>(plain.size()));
        throw BackupError(NOT_AUTHENTIC);
    }
    return plain;
}

// ---------------------------------------------------------------- backup and restore

BackupResult backup_database(db::Connection& conn, const QString& out_path, const QString& passphrase,
                             const Progress& progress) {
    if (passphrase.isEmpty()) throw BackupError("A passphrase is required to encrypt the backup.");
    QByteArray plain;
    try {
        plain = consistent_copy(conn, {.progress = progress, .index = 0, .count = 2});
    } catch (const std::exception& e) {
        throw error_with("Could not read the database: ", QString::fromUtf8(e.what()));
    }
    Wipe wipe_plain(plain.data(), static_cast<std::size_t>(plain.size()));

    progress.check();
    const QByteArray container = encrypt_bytes(plain, passphrase);
    try {
        write_whole_file(out_path, container, {.progress = progress, .index = 1, .count = 2});
    } catch (const std::exception& e) {
        throw error_with("Could not write the backup file: ", QString::fromUtf8(e.what()));
    }
    return BackupResult{.path = out_path, .bytes = container.size(), .db_bytes = plain.size()};
}

QString default_backup_name(const QDateTime& when) {
    return "copperwynde-backup-" + when.toLocalTime().toString("yyyyMMdd-HHmm") + ".copw";
}

namespace {

template <typename Then>
auto with_backup_plaintext(const QString& backup_path, const QString& passphrase, const Progress& progress, Then then) {
    QByteArray container;
    try {
        container = read_whole_file(backup_path, {.progress = progress, .index = 0, .count = 2});
    } catch (const std::exception& e) {
        throw error_with("Could not read the backup file: ", QString::fromUtf8(e.what()));
    }
    progress.check();
    QByteArray plain = decrypt_bytes(container, passphrase);
    Wipe wipe_plain(plain.data(), static_cast<std::size_t>(plain.size()));
    if (!has_sqlite_header(plain)) throw BackupError("Decrypted file is not a Copperwynde database.");
    return then(plain, Stage{.progress = progress, .index = 1, .count = 2});
}

QByteArray read_snapshot(const QString& snapshot_path, const Progress& progress) {
    try {
        return read_whole_file(snapshot_path, {.progress = progress, .index = 0, .count = 2});
    } catch (const std::exception& e) {
        throw error_with("Could not read the snapshot: ", QString::fromUtf8(e.what()));
    }
}

}  // namespace

RestoreResult restore_database(const QString& backup_path, const QString& db_path, const QString& passphrase,
                               const db::Connection* live, const Progress& progress) {
    return with_backup_plaintext(backup_path, passphrase, progress, [&](const QByteArray& plain, const Stage& st) {
        return install(plain, db_path, live, st);
    });
}

StagedRestore stage_restore(const QString& backup_path, const QString& db_path, const QString& passphrase,
                            const Progress& progress) {
    return with_backup_plaintext(backup_path, passphrase, progress, [&](const QByteArray& plain, const Stage& st) {
        return stage_copy(plain, db_path, st);
    });
}

StagedRestore stage_snapshot_restore(const QString& snapshot_path, const QString& db_path, const Progress& progress) {
    return stage_copy(read_snapshot(snapshot_path, progress), db_path, {.progress = progress, .index = 1, .count = 2});
}

RestoreResult install_staged(const StagedRestore& staged, const db::Connection* live) {
    return put_in_place(staged.checked_copy, staged.db_path, live);
}

QStringList remove_restore_leftovers(const QString& db_path) {
    QStringList removed;
    try {
        const QFileInfo target(db_path);
        const QDir folder = target.absoluteDir();
        // QTemporaryFile fills the six places with letters; digits are allowed in case it ever does.
        const QRegularExpression leftover(QRegularExpression::anchoredPattern(
            QStringLiteral("%1(%2[A-Za-z0-9]{6}\\.db|%3[A-Za-z0-9]{6}\\.partial)(-journal|-wal|-shm)?")
                .arg(QRegularExpression::escape(target.fileName()),
                     QRegularExpression::escape(QLatin1String(RESTORE_INFIX)),
                     QRegularExpression::escape(QLatin1String(SAFETY_INFIX)))));
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QString& name : names) {
            if (!leftover.match(name).hasMatch()) continue;
            const QString path = folder.filePath(name);
            if (QFile::remove(path)) removed << path;
        }
    } catch (...) {
    }
    return removed;
}

// ---------------------------------------------------------------- snapshots and health

QString auto_backup_dir(const QString& db_path) { return QFileInfo(db_path).absoluteDir().filePath("backups"); }

QStringList list_auto_snapshots(const QString& db_path) {
    const QDir dir(auto_backup_dir(db_path));
    if (!dir.exists()) return {};
    QStringList names = dir.entryList({"auto-*.db"}, QDir::Files | QDir::CaseSensitive);
    // The names carry the time, so plain code-unit order is time order.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) > 0; });
    QStringList paths;
    paths.reserve(names.size());
    for (const auto& n : names) paths << dir.filePath(n);
    return paths;
}

std::optional<QString> latest_auto_snapshot(const QString& db_path) {
    const QStringList all = list_auto_snapshots(db_path);
    if (all.isEmpty()) return std::nullopt;
    return all.front();
}

DbHealth check_db_health(const QString& db_path, int wait_ms) {
    try {
        const QFileInfo fi(db_path);
        if (!fi.exists()) return {.state = DbState::Missing, .detail = QStringLiteral("there is no file")};
        if (!fi.isFile()) return {.state = DbState::Damaged, .detail = QStringLiteral("it is a folder, not a file")};
        if (fi.size() == 0) return {.state = DbState::Missing, .detail = QStringLiteral("the file is empty")};
        const FileCheck check = check_database_file(db_path, wait_ms, true, Check::Structure);
        if (check.busy) return {.state = DbState::InUse, .detail = check.error};
        if (!check.integrity_ok) return {.state = DbState::Damaged, .detail = check.error};
        if (check.tables == 0) return {.state = DbState::Damaged, .detail = QStringLiteral("it holds no tables")};
        return {.state = DbState::Healthy, .detail = {}};
    } catch (const std::exception& e) {
        return {.state = DbState::Damaged, .detail = QString::fromUtf8(e.what())};
    } catch (...) {
        return {.state = DbState::Damaged, .detail = QStringLiteral("the check could not run")};
    }
}

bool db_is_healthy(const QString& db_path) { return check_db_health(db_path).state == DbState::Healthy; }

namespace {

// A snapshot streamed into a temporary file beside the others, checked when asked, compared
// with the newest one block by block and renamed into place when it differs.
CheckedSnapshot take_snapshot(db::Connection& conn, const QString& db_path, int keep, bool check,
                              SnapshotStop* stop = nullptr) {
    CheckedSnapshot out;
    const auto stopped = [stop] { return stop && stop->stopped(); };
    try {
        // A copy taken now would hold half of someone's unit of work, or be refused.
        if (conn.in_transaction()) return out;
        const QDir dir(auto_backup_dir(db_path));
        CreatedFolders folders(dir.path());
        if (!folders.ok()) return out;

        // Not an "auto-*.db" name, so never listed, restored or pruned as a snapshot. What a
        // snapshot cut off by a crash left under such a name goes first.
        for (const QString& left : dir.entryList({PARTIAL_SNAPSHOTS}, QDir::Files | QDir::Hidden))
            remove_with_sidecars(dir.filePath(left));
        QTemporaryFile tmp(dir.filePath(QStringLiteral(".auto-XXXXXX.partial")));
        tmp.setAutoRemove(false);
        if (!tmp.open()) return out;
        const QString tmp_path = tmp.fileName();
        tmp.close();  // SQLite opens it next
        OnFailure remove_tmp([&] { remove_with_sidecars(tmp_path); });
        {
            Handle copy(nullptr, &sqlite3_close);
            try {
                copy = copy_into_file(conn.handle(), tmp_path, stop);
                if (check && !stopped()) {
                    if (stop && stop->on_check_begins) stop->on_check_begins();
                    if (stop) stop->reading(copy.get());
                    OnFailure done_reading([stop] {
                        if (stop) stop->reading(nullptr);
                    });
                    out.damage = integrity_finding(copy.get());
                }
            } catch (const SqliteFailure& e) {
                if (!check || (e.code != SQLITE_CORRUPT && e.code != SQLITE_NOTADB)) throw;
                out.damage = QString::fromUtf8(e.what());
            }
            // A check cut short stops where it was and may see the pages it never reached as
            // lost: it has found nothing.
            if (stopped()) return CheckedSnapshot{};
            if (out.damage) return out;
        }
        if (QFileInfo::exists(db_path)) QFile::setPermissions(tmp_path, QFile::permissions(db_path));

        const auto latest = latest_auto_snapshot(db_path);
        if (latest && same_bytes(*latest, tmp_path)) return out;
        const QString path = new_snapshot_path(dir, latest ? QFileInfo(*latest).fileName() : QString());
        if (path.isEmpty()) return out;
        std::error_code ec;
        std::filesystem::rename(fs_path(tmp_path), fs_path(path), ec);
        if (ec) return out;
        remove_tmp.dismiss();
        folders.keep();
        sync_folder(dir.path());

        const QStringList all = list_auto_snapshots(db_path);
        for (qsizetype i = std::max(keep, 1); i < all.size(); ++i) QFile::remove(all[i]);
        // A clock set back can name the new file older than those kept, and so prune it.
        if (QFileInfo::exists(path)) out.written = path;
    } catch (...) {
        // A snapshot that cannot be taken now is simply not there; the next one may be.
    }
    return out;
}

}  // namespace

std::optional<QString> auto_snapshot(db::Connection& conn, const QString& db_path, int keep) {
    return take_snapshot(conn, db_path, keep, false).written;
}

CheckedSnapshot checked_auto_snapshot(db::Connection& conn, const QString& db_path, int keep, SnapshotStop* stop) {
    return take_snapshot(conn, db_path, keep, true, stop);
}

void SnapshotStop::stop() noexcept {
    const std::lock_guard lock(mutex_);
    stopped_.store(true, std::memory_order_release);
    // Safe from any thread while the handle is open, which holding the lock ensures.
    if (reading_) sqlite3_interrupt(reading_);
}

void SnapshotStop::reading(sqlite3* handle) noexcept {
    const std::lock_guard lock(mutex_);
    reading_ = handle;
    if (reading_ && stopped()) sqlite3_interrupt(reading_);
}

RestoreResult restore_auto_snapshot(const QString& snapshot_path, const QString& db_path,
                                    const db::Connection* live) {
    return install(read_snapshot(snapshot_path, Progress::none()), db_path, live, {.progress = Progress::none()});
}

}  // namespace cw::backup
