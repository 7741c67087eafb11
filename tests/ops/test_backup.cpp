/*
 * Runs the backup module on temporary databases: encrypted containers, plain snapshots, restores
 * in one or two steps, the health check and the clearing of leftovers. Data goes from a live
 * connection through a consistent copy into a container or snapshot, and back through a checked
 * copy that replaces the target while the old file is kept as a safety copy. Most refusals are
 * tested alike: note the file's bytes and the folder's listing, provoke the error, compare its
 * text, then compare bytes and listing again. A separate Python implementation pins the container
 * format, and second connections and journals stand for other users of the file.
 */
#include "app/ops/backup.h"
#include "app/core/db.h"
#include "app/core/schema.h"
#include "support/db_checks.h"
#include "support/temp_db.h"
#include "support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>

namespace backup_tests {

using namespace cw;
using backup::BackupError;
using cw::test::TempDb;

namespace {

// Holds characters outside ASCII on purpose: the key depends on the exact bytes, and the
// independent reader is handed the same text as UTF-8.
const QString PASSPHRASE = QString::fromUtf8("correct horse — bätterý");
const std::string TOO_SHORT = "Not a valid Copperwynde backup file (too short).";
const std::string BAD_HEADER = "Not a valid Copperwynde backup file (bad header).";
// One text for two causes, since a failed authentication tag does not tell a wrong key from
// altered bytes.
const std::string NOT_AUTHENTIC = "Wrong passphrase, or the backup file is corrupted.";
const std::string NOT_DECRYPTED_DB = "Decrypted file is not a Copperwynde database.";
// Used for a plain snapshot that is not SQLite, and for an SQLite file without tables whichever
// way it arrives. Decrypted content that is not SQLite at all has the text above.
const std::string NOT_A_DB = "That file is not a Copperwynde database.";
const std::string FAILED_CHECK = "The backup failed an integrity check and was not restored.";

QByteArray read(const QString& path) {
    QFile f(path);
    // ADD_FAILURE marks the test failed and carries on, because an ASSERT cannot be used in a
    // function that returns a value. The result is then empty.
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
    return f.readAll();
}

// Makes missing folders and replaces an existing file. A failed ASSERT leaves this function only;
// the calling test runs on, already marked as failed.
void write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// Every entry below a folder, relative to it: equal listings mean nothing was left behind.
QStringList listing(const QString& dir) {
    QStringList out;
    QDir root(dir);
    std::function<void(const QString&)> walk = [&](const QString& sub) {
        QDir d(root.filePath(sub));
        // Hidden entries matter most, as a temporary file may begin with a dot. Sorting by name
        // makes two listings of the same folder comparable.
        for (const auto& name : d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                            QDir::Name)) {
            const QString rel = sub.isEmpty() ? name : sub + "/" + name;
            // A folder is listed before what it holds, and is listed even when empty, so a folder
            // created and then abandoned shows up too.
            out << rel;
            if (QFileInfo(root.filePath(rel)).isDir()) walk(rel);
        }
    };
    walk(QString());
    return out;
}

// The BackupError text `fn` raised, or nothing when it raised none.
std::optional<std::string> error_of(const std::function<void()>& fn) {
    // Only BackupError is turned into text. An exception of another type passes through and fails
    // the test, so a comparison with an expected sentence also pins the type.
    try {
        fn();
    } catch (const BackupError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

void add_products(db::Connection& conn, int n, const QString& prefix = "P") {
    for (int i = 0; i < n; ++i)
        conn.exec("INSERT INTO product(code, name, cost_per_vial, active) VALUES(?, ?, ?, 1)",
                  {prefix + QString::number(i), "Product " + QString::number(i), 10.0 + i});
    // Without the commit the rows would stay an open change, and backups, snapshots and restores
    // are refused or skipped while one is open.
    conn.commit();
}

// The database image inside an encrypted backup of `conn`: the program's consistent copy.
QByteArray consistent_copy_of(db::Connection& conn, const QString& dir) {
    // Goes through a real backup and decrypts it again, so the image is what the program itself
    // would store. The container is deleted afterwards, because some callers compare the folder's
    // listing later.
    const auto r = backup::backup_database(conn, QDir(dir).filePath("copy.copw"), PASSPHRASE);
    QByteArray plain = backup::decrypt_bytes(read(r.path), PASSPHRASE);
    QFile::remove(r.path);
    return plain;
}

// An SQLite image whose pages after the first are overwritten: the header is right, the
// content is not.
QByteArray damaged(QByteArray image) {
    // 4096 bytes is SQLite's default page size, so the first page with the signature survives and
    // the file still passes for a database until its pages are checked. An image of a single page
    // would come back unchanged.
    for (qsizetype i = 4096; i < image.size(); ++i) image[i] = char(0x5a);
    return image;
}

// A valid SQLite file that holds no table.
QByteArray empty_sqlite_image(const QString& dir) {
    const QString path = QDir(dir).filePath("empty-image.db");
    {
        auto c = db::connect(path);
        // SQLite writes nothing to a new file until something changes. Setting user_version forces
        // the first page out, so the file has a proper header and still no table. The inner scope
        // closes the connection before the bytes are read.
        c->exec("PRAGMA user_version = 7");
    }
    QByteArray image = read(path);
    QFile::remove(path);
    return image;
}

// Compares by content, through a connection of its own: two files whose bytes differ can still
// give the same dump.
QString dump_of(const QString& path) {
    auto c = db::connect(path);
    return test::dump(*c);
}

bool owner_only(const QString& path) {
    const auto p = QFile::permissions(path);
    return !(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

// ---------------------------------------------------------------- independent reader

const char* const PYTHON = "/usr/bin/python3";

// AES-256-GCM and scrypt from Python's own libraries, with the container layout written out
// again: it shares no code with the program.
const char* const INDEPENDENT_CIPHER = R"PY(
import hashlib, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
mode, src, dst = sys.argv[1:4]
passphrase = sys.stdin.buffer.read()
data = open(src, 'rb').read()
MAGIC = b'COPWBKP1'
def key(salt):
    return hashlib.scrypt(passphrase, salt=salt, n=16384, r=8, p=1, dklen=32)
if mode == 'decrypt':
    if data[:8] != MAGIC:
        sys.exit('bad magic')
    salt, nonce, body = data[8:24], data[24:36], data[36:]
    out = AESGCM(key(salt)).decrypt(nonce, body, MAGIC)
else:
    salt, nonce = os.urandom(16), os.urandom(12)
    out = MAGIC + salt + nonce + AESGCM(key(salt)).encrypt(nonce, data, MAGIC)
open(dst, 'wb').write(out)
)PY";

// Returns the reason to skip, or nothing when the tools are there, so the tests can write it
// straight into GTEST_SKIP.
std::optional<std::string> independent_reader_missing() {
    if (!QFileInfo(PYTHON).isExecutable()) return std::string(PYTHON) + " is not installed";
    QProcess p;
    // Merely naming hashlib.scrypt raises an error in a Python that was built without it, which
    // the exit code then shows.
    p.start(PYTHON, {"-c", "import hashlib; hashlib.scrypt; import cryptography.hazmat.primitives.ciphers.aead"});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "Python's cryptography module is not installed (package python3-cryptography)";
    return std::nullopt;
}

// Runs the independent cipher on `input`; the passphrase goes through standard input only.
QByteArray run_independent(const QString& mode, const QByteArray& input, const QString& passphrase) {
    QTemporaryDir d;
    const QString in = d.filePath("in.bin"), out = d.filePath("out.bin");
    write(in, input);
    QProcess p;
    p.start(PYTHON, {"-c", INDEPENDENT_CIPHER, mode, in, out});
    p.write(passphrase.toUtf8());
    // The script reads its input to the end before it does anything. Without closing the channel
    // it would keep waiting until the timeout.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QFileInfo::exists(out) ? read(out) : QByteArray();
}

}  // namespace

// ---------------------------------------------------------------- backup and restore

TEST(Backup, RestoreOntoAMissingPathIsByteIdenticalToTheCopyInside) {
    TempDb t;
    add_products(t.conn(), 50);
    // The folders usb/stick do not exist yet; the backup has to make them.
    const QString out = QDir(t.dir()).filePath("usb/stick/" + backup::default_backup_name());
    const auto r = backup::backup_database(t.conn(), out, PASSPHRASE);
    EXPECT_EQ(r.path, out);
    EXPECT_EQ(r.bytes, QFileInfo(out).size());
    // The container adds 52 bytes to the database: 36 in front (8 of magic, 16 of salt, 12 of
    // nonce) and the 16-byte GCM tag at the end. A database of 40960 bytes gives a file of 41012.
    EXPECT_EQ(r.bytes, r.db_bytes + 36 + 16);
    const QByteArray plain = backup::decrypt_bytes(read(out), PASSPHRASE);
    EXPECT_EQ(plain.size(), r.db_bytes);

    const QString target = QDir(t.dir()).filePath("elsewhere/deeper/copy.db");
    const auto rr = backup::restore_database(out, target, PASSPHRASE);
    // No file stood at the target, so there is nothing to keep and no safety copy is named.
    EXPECT_EQ(rr.restored_to, target);
    EXPECT_FALSE(rr.safety_copy.has_value());
    EXPECT_TRUE(rr.requires_restart);
    EXPECT_EQ(read(target), plain);
    EXPECT_EQ(listing(QDir(t.dir()).filePath("elsewhere")), QStringList({"deeper", "deeper/copy.db"}));
    EXPECT_TRUE(owner_only(target));
    EXPECT_EQ(dump_of(target), test::dump(t.conn()));
    EXPECT_TRUE(backup::db_is_healthy(target));
}

TEST(Backup, TwoBackupsDifferInSaltNonceAndCiphertextButHoldTheSameCopy) {
    TempDb t;
    add_products(t.conn(), 5);
    const auto a = read(backup::backup_database(t.conn(), t.dir() + "/a.copw", PASSPHRASE).path);
    const auto b = read(backup::backup_database(t.conn(), t.dir() + "/b.copw", PASSPHRASE).path);
    // The offsets follow the layout: magic in bytes 0 to 7, salt in 8 to 23, nonce in 24 to 35,
    // and ciphertext with its tag from 36 on. A salt or nonce that repeated would show here.
    EXPECT_EQ(a.left(8), "COPWBKP1");
    EXPECT_EQ(a.left(8), b.left(8));
    EXPECT_NE(a.mid(8, 16), b.mid(8, 16));
    EXPECT_NE(a.mid(24, 12), b.mid(24, 12));
    EXPECT_NE(a.mid(36), b.mid(36));
    // Nothing was written between the two backups, so their plain images must agree byte for byte
    // although the files share no more than the magic.
    EXPECT_EQ(backup::decrypt_bytes(a, PASSPHRASE), backup::decrypt_bytes(b, PASSPHRASE));
}

TEST(Backup, EmptyPassphraseIsRefusedAndWritesNothing) {
    TempDb t;
    const QString out = t.dir() + "/x.copw";
    EXPECT_EQ(error_of([&] { backup::backup_database(t.conn(), out, ""); }),
              "A passphrase is required to encrypt the backup.");
    EXPECT_FALSE(QFileInfo::exists(out));
    // A valid container, so the empty passphrase is the one thing wrong with the decryption below.
    const QByteArray container = backup::encrypt_bytes("data", PASSPHRASE);
    EXPECT_EQ(error_of([&] { backup::decrypt_bytes(container, ""); }), "A passphrase is required.");
    EXPECT_EQ(error_of([&] { backup::encrypt_bytes("data", ""); }), "A passphrase is required.");
}

TEST(Backup, UnwritableTargetIsReportedAndLeavesNoFile) {
    TempDb t;
    // A plain file in the place of a folder makes creation fail whoever runs the test, whereas
    // permission bits would not stop root.
    write(t.dir() + "/blocker", "a file where a folder should be");
    const QStringList before = listing(t.dir());
    auto e = error_of([&] { backup::backup_database(t.conn(), t.dir() + "/blocker/x.copw", PASSPHRASE); });
    ASSERT_TRUE(e.has_value());
    // Only the beginning is compared, because the rest carries the system's own wording.
    EXPECT_TRUE(e->starts_with("Could not write the backup file: ")) << *e;
    EXPECT_EQ(listing(t.dir()), before);
}

// Every refused container leaves the live file and its folder exactly as they were.
TEST(Backup, RefusedContainersLeaveTheDatabaseUntouched) {
    TempDb t;
    add_products(t.conn(), 20);
    // Containers are kept outside the database's folder, so a change in that folder's listing can
    // come only from the restore.
    QTemporaryDir work;
    const QByteArray good = read(backup::backup_database(t.conn(), work.filePath("good.copw"), PASSPHRASE).path);
    const QByteArray image = backup::decrypt_bytes(good, PASSPHRASE);
    // Returns a copy with one byte altered and leaves `good` intact for the next case. With the
    // default mask the first magic byte goes from C (0x43) to B (0x42).
    auto flipped = [&](qsizetype at, char mask = 0x01) {
        QByteArray c = good;
        c[at] = char(c[at] ^ mask);
        return c;
    };
    struct Case {
        const char* name;
        QByteArray container;
        QString passphrase;
        std::string expected;
    };
    // The cases sit on the format's boundaries. Below 36 bytes the header is incomplete and the
    // file is too short; from 36 to 51 the header is whole but the 16-byte tag does not fit, so it
    // fails as not authentic. The last three are encrypted properly around bad content, which gets
    // them past the tag and tests the checks on the database itself.
    const std::vector<Case> cases = {
        {"empty file", QByteArray(), PASSPHRASE, TOO_SHORT},
        {"20 bytes", good.left(20), PASSPHRASE, TOO_SHORT},
        {"35 bytes", good.left(35), PASSPHRASE, TOO_SHORT},
        {"first magic byte", flipped(0), PASSPHRASE, BAD_HEADER},
        {"last magic byte (case)", flipped(7, 0x20), PASSPHRASE, BAD_HEADER},
        {"salt byte", flipped(8), PASSPHRASE, NOT_AUTHENTIC},
        {"nonce byte", flipped(35), PASSPHRASE, NOT_AUTHENTIC},
        {"ciphertext byte", flipped(36 + 1000, char(0x80)), PASSPHRASE, NOT_AUTHENTIC},
        {"tag byte", flipped(good.size() - 1), PASSPHRASE, NOT_AUTHENTIC},
        {"last byte cut off", good.left(good.size() - 1), PASSPHRASE, NOT_AUTHENTIC},
        {"header only, 36 bytes", good.left(36), PASSPHRASE, NOT_AUTHENTIC},
        {"no room for a tag, 51 bytes", good.left(51), PASSPHRASE, NOT_AUTHENTIC},
        {"wrong passphrase", good, "correct horse", NOT_AUTHENTIC},
        {"empty passphrase", good, "", "A passphrase is required."},
        {"content not SQLite", backup::encrypt_bytes(QByteArray(5000, 'x'), PASSPHRASE), PASSPHRASE, NOT_DECRYPTED_DB},
        {"damaged SQLite content", backup::encrypt_bytes(damaged(image), PASSPHRASE), PASSPHRASE, FAILED_CHECK},
        {"SQLite without tables", backup::encrypt_bytes(empty_sqlite_image(work.path()), PASSPHRASE), PASSPHRASE,
         NOT_A_DB},
    };
    const QByteArray live = read(t.path());
    const QStringList before = listing(t.dir());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = work.filePath("case.copw");
        write(file, c.container);
        EXPECT_EQ(error_of([&] { backup::restore_database(file, t.path(), c.passphrase); }), c.expected);
        EXPECT_EQ(read(t.path()), live);
        EXPECT_EQ(listing(t.dir()), before);
    }
}

TEST(Restore, SafetyCopyKeepsTheOldFileAndNeverReplacesAnEarlierOne) {
    TempDb t;
    add_products(t.conn(), 3);
    const QString snapshot = backup::auto_snapshot(t.conn(), t.path()).value();
    // From here the live file and the snapshot differ, so the checks below can tell which of the
    // two a safety copy holds.
    add_products(t.conn(), 3, "Q");  // the live file moves on past the snapshot
    const QByteArray original = read(t.path());

    // Whatever second the restore lands in, its natural name is already taken.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList decoys;
    // Twelve names, from one second before now to ten seconds after. Second s sits at index s + 1,
    // which the loop at the end uses to find its text again.
    for (int s = -1; s <= 10; ++s) {
        decoys << t.path() + "." + now.addSecs(s).toString("yyyyMMdd-HHmmss") + ".pre-restore";
        write(decoys.back(), "earlier safety copy " + QByteArray::number(s));
    }

    const auto first = backup::restore_auto_snapshot(snapshot, t.path());
    ASSERT_TRUE(first.safety_copy.has_value());
    EXPECT_FALSE(decoys.contains(*first.safety_copy));
    // The optional number after the time is what sets a safety copy apart when the plain name for
    // that second is taken.
    EXPECT_TRUE(QRegularExpression(R"(^test\.db\.\d{8}-\d{6}(-\d+)?\.pre-restore$)")
                    .match(QFileInfo(*first.safety_copy).fileName())
                    .hasMatch())
        << first.safety_copy->toStdString();
    EXPECT_EQ(read(*first.safety_copy), original);
    EXPECT_EQ(read(t.path()), read(snapshot));

    const auto second = backup::restore_auto_snapshot(snapshot, t.path());
    ASSERT_TRUE(second.safety_copy.has_value());
    EXPECT_NE(*second.safety_copy, *first.safety_copy);
    EXPECT_EQ(read(*first.safety_copy), original);
    // The live file already held the snapshot after the first restore, so that is what the second
    // restore sets aside.
    EXPECT_EQ(read(*second.safety_copy), read(snapshot));
    for (int s = -1; s <= 10; ++s)
        EXPECT_EQ(read(decoys[s + 1]), "earlier safety copy " + QByteArray::number(s));
    EXPECT_EQ(dump_of(t.path()), dump_of(snapshot));
}

TEST(Restore, FailuresAreSentencesAndLeaveNothingBehind) {
    TempDb t;
    add_products(t.conn(), 3);
    QTemporaryDir work;
    const QString bad_snapshot = work.filePath("auto-bad.db");
    write(bad_snapshot, damaged(consistent_copy_of(t.conn(), work.path())));
    const QString text_file = work.filePath("notes.db");
    // Almost the SQLite signature, but for format 2, so the file has to be refused by its first
    // bytes.
    write(text_file, "SQLite format 2 is not what this is");
    const QString good_snapshot = backup::auto_snapshot(t.conn(), t.path()).value();
    write(t.dir() + "/blocker", "a file where a folder should be");
    QDir().mkpath(t.dir() + "/a-folder/inside");

    struct Case {
        const char* name;
        QString snapshot;
        QString db_path;
        std::string expected;  // a prefix for texts that carry the system's own detail
    };
    const std::vector<Case> cases = {
        {"missing snapshot", work.filePath("auto-none.db"), t.path(), "Could not read the snapshot: "},
        {"snapshot is a folder", work.path(), t.path(), "Could not read the snapshot: "},
        {"not SQLite", text_file, t.path(), NOT_A_DB},
        {"damaged, over the live file", bad_snapshot, t.path(), FAILED_CHECK},
        {"damaged, onto a path whose folders are missing", bad_snapshot, t.dir() + "/new/sub/x.db", FAILED_CHECK},
        {"folder cannot be made", good_snapshot, t.dir() + "/blocker/x.db",
         "Could not install the restored database: "},
        {"database path is a folder", good_snapshot, t.dir() + "/a-folder", "Could not install the restored database: "},
    };
    const QByteArray live = read(t.path());
    const QStringList before = listing(t.dir());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = error_of([&] { backup::restore_auto_snapshot(c.snapshot, c.db_path); });
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->starts_with(c.expected)) << *e;
        EXPECT_EQ(read(t.path()), live);
        // For the path under new/sub this also proves that no folder was left behind: a restore
        // that made them before checking the copy would show up here.
        EXPECT_EQ(listing(t.dir()), before);
    }
    // Searching from position 0 makes this a prefix test. With no error at all, value_or gives an
    // empty text and the comparison fails.
    EXPECT_EQ(error_of([&] { backup::restore_database(work.filePath("none.copw"), t.path(), PASSPHRASE); })
                  .value_or("")
                  .rfind("Could not read the backup file: ", 0),
              0u);
}

TEST(Restore, AFileOfAFormatThisBuildCannotOpenIsRefusedBeforeAnythingIsWritten) {
    TempDb t;
    add_products(t.conn(), 2);
    QTemporaryDir work;
    struct Case {
        int version;
        std::string expected;
    };
    // The two cases lie on either side of what can be read: one above the current version, and a
    // negative number. Each has its own sentence, since opening the file with a newer program
    // helps only in the first.
    const std::vector<Case> cases = {
        {db::SCHEMA_VERSION + 1, "This data file was written by a newer version of Copperwynde (its format is "
                                 "version " + std::to_string(db::SCHEMA_VERSION + 1) + "; this version reads up to " +
                                 std::to_string(db::SCHEMA_VERSION) + "). Open it with the newer version, or restore "
                                 "a backup made with this one. Nothing was changed."},
        {-1, "This data file records a format version (-1) that no version of Copperwynde writes, so this version "
             "does not read it. Nothing was changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const QString source = work.filePath(QStringLiteral("source%1.db").arg(c.version));
        {
            // The file is a complete, sound database apart from its version number, so damage
            // cannot be the reason for the refusal. The scope closes the connection before the
            // file is used again.
            auto conn = db::connect(source);
            db::init_db(*conn);
            conn->exec("PRAGMA user_version = " + QString::number(c.version));
        }
        const QString container = work.filePath(QStringLiteral("v%1.copw").arg(c.version));
        {
            // Writing a backup of such a file is allowed; it is the restore that refuses. The same
            // source then serves as a plain snapshot, so both ways in are tested.
            auto conn = db::connect(source);
            backup::backup_database(*conn, container, PASSPHRASE);
        }
        const QByteArray live = read(t.path());
        const QStringList before = listing(t.dir());
        EXPECT_EQ(error_of([&] { backup::restore_database(container, t.path(), PASSPHRASE, &t.conn()); }), c.expected);
        EXPECT_EQ(error_of([&] { backup::restore_auto_snapshot(source, t.path(), &t.conn()); }), c.expected);
        EXPECT_EQ(read(t.path()), live);
        EXPECT_EQ(listing(t.dir()), before);
    }
    // This build's own version still restores.
    const QString current = work.filePath("current.copw");
    // Shows that the refusals above come from the version: the same target and connection accept a
    // container of the current one.
    backup::backup_database(t.conn(), current, PASSPHRASE);
    EXPECT_NO_THROW(backup::restore_database(current, t.path(), PASSPHRASE, &t.conn()));
}

// ---------------------------------------------------------------- independent implementation

TEST(IndependentReader, OpensABackupTheProgramWrote) {
    if (auto why = independent_reader_missing()) GTEST_SKIP() << *why;
    TempDb t;
    add_products(t.conn(), 30);
    const auto r = backup::backup_database(t.conn(), t.dir() + "/b.copw", PASSPHRASE);
    const QByteArray theirs = run_independent("decrypt", read(r.path), PASSPHRASE);
    EXPECT_EQ(theirs.size(), r.db_bytes);
    EXPECT_EQ(theirs, backup::decrypt_bytes(read(r.path), PASSPHRASE));
    // SQLite's signature is 16 bytes long and ends in a zero byte. The length is given because a
    // plain literal would stop before it.
    EXPECT_TRUE(theirs.startsWith(QByteArray("SQLite format 3\0", 16)));
}

TEST(IndependentReader, ContainerMadeElsewhereRestores) {
    if (auto why = independent_reader_missing()) GTEST_SKIP() << *why;
    TempDb t;
    add_products(t.conn(), 30);
    QTemporaryDir work;
    const QByteArray image = consistent_copy_of(t.conn(), work.path());
    const QString file = work.filePath("made-elsewhere.copw");
    write(file, run_independent("encrypt", image, PASSPHRASE));
    const QString target = work.filePath("restored.db");
    backup::restore_database(file, target, PASSPHRASE);
    // The bytes are identical because a container holds the image unchanged, whoever wrote it.
    // This is the opposite direction of the test above, where Python reads what the program wrote.
    EXPECT_EQ(read(target), image);
    EXPECT_EQ(dump_of(target), test::dump(t.conn()));
    EXPECT_EQ(error_of([&] { backup::restore_database(file, target, "not it"); }), NOT_AUTHENTIC);
}

// ---------------------------------------------------------------- snapshots

TEST(Snapshot, StartsWithoutChangesLeaveOneSnapshot) {
    TempDb t;
    add_products(t.conn(), 4);
    EXPECT_EQ(backup::auto_backup_dir(t.path()), QDir(t.dir()).filePath("backups"));
    EXPECT_TRUE(backup::list_auto_snapshots(t.path()).isEmpty());
    EXPECT_FALSE(backup::latest_auto_snapshot(t.path()).has_value());

    const auto first = backup::auto_snapshot(t.conn(), t.path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(QFileInfo(*first).absolutePath(), backup::auto_backup_dir(t.path()));
    EXPECT_TRUE(QRegularExpression(R"(^auto-\d{8}-\d{6}\.db$)").match(QFileInfo(*first).fileName()).hasMatch());
    // The content equals the last snapshot, so no new one is written. A return of nothing
    // therefore does not mean failure by itself.
    EXPECT_FALSE(backup::auto_snapshot(t.conn(), t.path()).has_value());
    {
        auto second_start = t.reopen();  // a later start opens its own connection
        EXPECT_FALSE(backup::auto_snapshot(*second_start, t.path()).has_value());
    }
    EXPECT_EQ(backup::list_auto_snapshots(t.path()), QStringList{*first});
    EXPECT_EQ(backup::latest_auto_snapshot(t.path()), first);
    EXPECT_EQ(dump_of(*first), test::dump(t.conn()));
    EXPECT_TRUE(backup::db_is_healthy(*first));
    // A snapshot is a full, unencrypted copy, so it must not be readable by more users than the
    // database is.
    EXPECT_EQ(QFile::permissions(*first), QFile::permissions(t.path()));
}

TEST(Snapshot, EleventhDistinctSnapshotRemovesTheOldest) {
    TempDb t;
    QStringList written;
    for (int i = 0; i < 11; ++i) {
        // Each round adds a row, because an unchanged database would get no new snapshot and the
        // list would stop growing.
        add_products(t.conn(), 1, "S" + QString::number(i) + "-");
        const auto s = backup::auto_snapshot(t.conn(), t.path());
        ASSERT_TRUE(s.has_value()) << i;
        written << *s;
    }
    // Several snapshots may fall within one second; the list still runs newest first.
    QStringList expected(written.rbegin(), written.rend() - 1);
    // The expected list runs backwards through what was written and leaves out the very first:
    // eleven written, ten kept.
    EXPECT_EQ(backup::list_auto_snapshots(t.path()), expected);
    EXPECT_FALSE(QFileInfo::exists(written.front()));

    add_products(t.conn(), 1, "fewer");
    // A smaller limit takes effect at once. With 3 to keep, the new snapshot and the two newest
    // earlier ones stay, and the other eight go.
    const auto s = backup::auto_snapshot(t.conn(), t.path(), 3);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(backup::list_auto_snapshots(t.path()), QStringList({*s, written[10], written[9]}));
}

// A database with pages larger than the default is copied whole.
TEST(Snapshot, DatabaseOfAnotherPageSizeIsCopied) {
    QTemporaryDir work;
    const QString path = work.filePath("big-pages.db");
    auto c = db::connect(path);
    // The page size can be chosen only while the database is still empty, so this has to come
    // before init_db creates the tables.
    c->exec("PRAGMA page_size = 8192");
    db::init_db(*c);
    db::migrate(*c);
    add_products(*c, 5);
    const auto s = backup::auto_snapshot(*c, path);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(read(*s).size() % 8192, 0);
    EXPECT_EQ(dump_of(*s), test::dump(*c));
}

TEST(Snapshot, EveryAutoDbFileInTheFolderCounts) {
    TempDb t;
    const QString dir = backup::auto_backup_dir(t.path());
    // Files count by their name, not their content: these few bytes are no database and are still
    // listed. The entries below miss the pattern by letter case, by ending or by being a folder.
    write(dir + "/auto-20200101-000000.db", "old");
    write(dir + "/auto-19990101-000000.db", "older");
    write(dir + "/Auto-29990101-000000.db", "other case");
    write(dir + "/auto-29990101-000000.db.txt", "other ending");
    write(dir + "/notes.txt", "operator's own file");
    write(dir + "/.auto-Ab12Cd.partial", "what a crash cut off");  // removed by the next snapshot
    QDir().mkpath(dir + "/auto-29990101-000001.db");  // a folder, not a file
    EXPECT_EQ(backup::list_auto_snapshots(t.path()),
              QStringList({dir + "/auto-20200101-000000.db", dir + "/auto-19990101-000000.db"}));
    // With 2 to keep, the new snapshot and the one named for 2020 stay, and the one for 1999 goes.
    // Names carry the time, so their order is the order of age.
    const auto s = backup::auto_snapshot(t.conn(), t.path(), 2);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(backup::list_auto_snapshots(t.path()), QStringList({*s, dir + "/auto-20200101-000000.db"}));
    EXPECT_TRUE(QFileInfo::exists(dir + "/notes.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/.auto-Ab12Cd.partial"));
}

TEST(Snapshot, SkippedWhileAUnitOfWorkIsOpenAndNeverThrows) {
    TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO referrer(name) VALUES('half done')");
    ASSERT_TRUE(c.in_transaction());
    EXPECT_FALSE(backup::auto_snapshot(c, t.path()).has_value());
    c.rollback();
    // Outside a transaction a SAVEPOINT opens one, and releasing the outermost savepoint commits
    // it. The snapshot has to notice this state from the connection, as nothing has touched the
    // file.
    c.exec("SAVEPOINT editing");  // open, though nothing is written yet
    EXPECT_FALSE(backup::auto_snapshot(c, t.path()).has_value());
    // The skip comes before anything is created: not even the folder for snapshots exists yet.
    EXPECT_FALSE(QFileInfo::exists(backup::auto_backup_dir(t.path())));
    c.exec("RELEASE editing");
    ASSERT_FALSE(c.in_transaction());
    EXPECT_TRUE(backup::auto_snapshot(c, t.path()).has_value());

    write(t.dir() + "/blocker", "a file where the folder should be");
    // A folder that cannot be made gives an empty result here, where an explicit backup to such a
    // place throws. A snapshot taken at start must not keep the program from starting.
    EXPECT_FALSE(backup::auto_snapshot(c, t.dir() + "/blocker/x.db").has_value());
}

// Our own uncommitted write holds the file: the copy is refused, never half a unit of work.
TEST(Backup, RefusedWhileOurOwnWriteIsUncommitted) {
    TempDb t;
    t.conn().exec("INSERT INTO referrer(name) VALUES('half done')");
    const QString out = t.dir() + "/x.copw";
    auto e = error_of([&] { backup::backup_database(t.conn(), out, PASSPHRASE); });
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->starts_with("Could not read the database: ")) << *e;
    EXPECT_FALSE(QFileInfo::exists(out));
    // Once the change is committed the same call succeeds, and the restored copy holds the
    // finished row.
    t.conn().commit();
    const auto r = backup::backup_database(t.conn(), out, PASSPHRASE);
    QTemporaryDir work;
    backup::restore_database(r.path, work.filePath("r.db"), PASSPHRASE);
    EXPECT_EQ(dump_of(work.filePath("r.db")), test::dump(t.conn()));
}

// ---------------------------------------------------------------- health check

TEST(Health, OnlyAnIntactDatabaseWithTablesIsHealthy) {
    TempDb t;
    add_products(t.conn(), 3);
    QTemporaryDir work;
    const QByteArray image = consistent_copy_of(t.conn(), work.path());
    using backup::DbState;
    struct Case {
        const char* name;
        std::optional<QByteArray> content;  // nothing: no file at all
        DbState state;
    };
    // The three cut files fail differently: the half has lost many pages, the one cut by 4096
    // bytes still consists of whole pages, and the one cut by 2048 ends inside a page. A check of
    // the signature or of the size alone would miss some of them. A file of zero bytes counts as
    // missing, not as damaged.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, DbState::Missing},
        {"zero bytes", QByteArray(), DbState::Missing},
        {"text", QByteArray("not a database at all\n").repeated(300), DbState::Damaged},
        {"SQLite without tables", empty_sqlite_image(work.path()), DbState::Damaged},
        {"damaged", damaged(image), DbState::Damaged},
        {"cut short", image.left(image.size() / 2), DbState::Damaged},
        {"cut short at a page's end", image.left(image.size() - 4096), DbState::Damaged},
        {"a page cut in half", image.left(image.size() - 2048), DbState::Damaged},
        {"intact copy", image, DbState::Healthy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = work.filePath("case.db");
        // The cases share one path, so what the last one wrote has to go first; a case without
        // content would otherwise find the old file.
        QFile::remove(path);
        if (c.content) write(path, *c.content);
        const auto health = backup::check_db_health(path, 50);
        EXPECT_EQ(health.state, c.state);
        // The detail is empty exactly when the state is Healthy, so each other state comes with
        // something to tell the user.
        EXPECT_EQ(health.detail.isEmpty(), c.state == DbState::Healthy) << health.detail.toStdString();
        EXPECT_EQ(backup::db_is_healthy(path), c.state == DbState::Healthy);
        EXPECT_EQ(QFileInfo::exists(path), c.content.has_value());  // never creates a file
        EXPECT_EQ(QFileInfo(path).size(), c.content.value_or(QByteArray()).size());
        // No journal or other side file may remain after the check. This works because the helpers
        // above deleted their own files from this folder.
        EXPECT_EQ(listing(work.path()), c.content ? QStringList{"case.db"} : QStringList{});
    }
    EXPECT_EQ(backup::check_db_health(work.path(), 50).state, DbState::Damaged);  // a folder
    EXPECT_FALSE(backup::db_is_healthy(work.path()));
    EXPECT_TRUE(backup::db_is_healthy(t.path()));      // the live file, while open
}

// A crash in the middle of a write leaves a hot journal; the check rolls it back instead of
// calling the file damaged.
TEST(Health, HotJournalIsRolledBackNotMistakenForDamage) {
    QTemporaryDir work;
    const QString live = work.filePath("live.db"), crashed = work.filePath("crashed.db");
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(live).constData(), &h), SQLITE_OK);
    auto run = [&](const char* sql) { ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
    run("CREATE TABLE t(x BLOB)");
    run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO t SELECT zeroblob(200) FROM n");
    // The committed state, kept to prove further down that the unfinished update really reached
    // the file.
    const QByteArray committed = read(live);
    run("PRAGMA cache_size = 1");  // changed pages spill into the file before the commit
    run("BEGIN");
    run("UPDATE t SET x = randomblob(200)");
    // The files as a power cut would leave them.
    write(crashed, read(live));
    // SQLite looks for the journal under the database's name plus -journal, so the copy needs that
    // exact name to be found. It holds the old content of the changed pages.
    write(crashed + "-journal", read(live + "-journal"));
    run("ROLLBACK");
    sqlite3_close(h);
    // A guard on the test itself: had the update stayed in memory, the copied file would be intact
    // and the check below would prove nothing.
    ASSERT_NE(read(crashed), committed) << "the update did not reach the file before the commit";
    ASSERT_GT(QFileInfo(crashed + "-journal").size(), 0);

    EXPECT_TRUE(backup::db_is_healthy(crashed));
    // The journal is gone because it was played back into the file. The rows confirm it: all 2000
    // hold zeros again, none the random bytes.
    EXPECT_FALSE(QFileInfo::exists(crashed + "-journal"));
    auto c = db::connect(crashed);
    EXPECT_EQ(c->scalar("SELECT count(*) FROM t WHERE x = zeroblob(200)")->as_integer(), 2000);
}

// ---------------------------------------------------------------- names

TEST(Names, DefaultBackupName) {
    // Seconds are dropped, not rounded: 14:30:59 gives 1430. The second case shows the padding,
    // where 9:05 becomes 0905.
    EXPECT_EQ(backup::default_backup_name(QDateTime(QDate(2026, 7, 1), QTime(14, 30, 59))),
              "copperwynde-backup-20260701-1430.copw");
    EXPECT_EQ(backup::default_backup_name(QDateTime(QDate(2026, 12, 31), QTime(9, 5))),
              "copperwynde-backup-20261231-0905.copw");
    // The date is read on both sides of the call, because midnight may pass in between; either day
    // is then right.
    const QDate before = QDate::currentDate();
    const QString now = backup::default_backup_name();
    const QDate after = QDate::currentDate();
    const QRegularExpression form(R"(^copperwynde-backup-(\d{8})-\d{4}\.copw$)");
    const auto m = form.match(now);
    ASSERT_TRUE(m.hasMatch()) << now.toStdString();
    EXPECT_TRUE(m.captured(1) == before.toString("yyyyMMdd") || m.captured(1) == after.toString("yyyyMMdd"));
}

// ---------------------------------------------------------------- in use

namespace {

// A second, plain connection to `path` that holds whatever lock `sql` takes until it goes.
class OtherWriter {
public:
    explicit OtherWriter(const QString& path) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &h_), SQLITE_OK);
    }
    // Closing the connection rolls back its open transaction and frees its locks, so the tests end
    // the other user's change by leaving a scope.
    ~OtherWriter() { sqlite3_close(h_); }
    // The object owns the handle; a copy would close it a second time.
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;
    void run(const char* sql) { ASSERT_EQ(sqlite3_exec(h_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    sqlite3* h_ = nullptr;
};

}  // namespace

// A file another connection keeps locked is in use, not damaged, whichever lock it holds.
TEST(Health, LockedHealthyFileIsInUseNotDamaged) {
    struct Case {
        const char* name;
        std::vector<const char*> sql;
    };
    // The first two cases have nothing written: one locks out readers as well, the other only
    // writers. In the third a small cache pushes unfinished pages into the file, so its bytes look
    // broken and a journal lies beside it, and only the lock tells this from a crash.
    const std::vector<Case> cases = {
        {"exclusive lock", {"BEGIN EXCLUSIVE"}},
        {"write lock, nothing written yet", {"BEGIN IMMEDIATE"}},
        {"large uncommitted write spilled into the file",
         {"PRAGMA cache_size = 1", "BEGIN", "CREATE TABLE big(x BLOB)",
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
          "INSERT INTO big SELECT randomblob(4000) FROM n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDb t;
        add_products(t.conn(), 3);
        const QByteArray before = read(t.path());
        {
            OtherWriter other(t.path());
            for (const char* sql : c.sql) other.run(sql);
            const auto health = backup::check_db_health(t.path(), 50);
            EXPECT_EQ(health.state, backup::DbState::InUse) << health.detail.toStdString();
            EXPECT_FALSE(health.detail.isEmpty());
        }  // the other connection goes, rolling its change back
        EXPECT_EQ(backup::check_db_health(t.path(), 50).state, backup::DbState::Healthy);
        // The rollback has to bring back the very same bytes, which also shows that the check did
        // not write to the file while it was locked.
        EXPECT_EQ(read(t.path()), before);
    }
}

// ---------------------------------------------------------------- restore under a change in progress

namespace {

const std::string CHANGE_IN_PROGRESS =
    "The database has a change in progress, so nothing was restored. Finish or cancel the change "
    "(or quit and reopen Copperwynde), then restore again.";

// Integrity of the file at `path` as a fresh connection finds it, journal and all.
QString integrity_of(const QString& path) {
    auto c = db::connect(path);
    return c->scalar("PRAGMA integrity_check")->as_text().value_or("<none>");
}

}  // namespace

// A restore under the live connection's uncommitted write would keep a safety copy holding
// half the change and leave its journal to be played into the restored file at the next open.
TEST(Restore, RefusedWhileTheLiveConnectionHasAChangeInProgress) {
    TempDb t;
    auto& c = t.conn();
    for (int i = 0; i < 200; ++i)
        c.exec("INSERT INTO product(code, name) VALUES(?, ?)", {"BIG" + QString::number(i), QString(20000, 'a')});
    c.commit();
    // Both sources are made before the change begins, so the listing taken during the change
    // already contains them.
    const QString backup_file = backup::backup_database(c, t.dir() + "/b.copw", PASSPHRASE).path;
    const QString snapshot = backup::auto_snapshot(c, t.path()).value();
    const QString committed = test::dump(c);

    // Four megabytes rewritten and not committed; a small cache spills the change into the file.
    c.exec("PRAGMA cache_size = 50");
    c.exec("UPDATE product SET name = ?", {QString(20000, 'b')});
    ASSERT_TRUE(c.in_transaction());
    // A journal above 1 MiB shows that the change is far along on disk and not merely held in
    // memory.
    ASSERT_GT(QFileInfo(t.path() + "-journal").size(), 1 << 20);
    const QStringList during = listing(t.dir());

    // No connection is passed in these two calls, so the journal beside the file is what gives the
    // change away.
    EXPECT_EQ(error_of([&] { backup::restore_database(backup_file, t.path(), PASSPHRASE); }), CHANGE_IN_PROGRESS);
    EXPECT_EQ(error_of([&] { backup::restore_auto_snapshot(snapshot, t.path()); }), CHANGE_IN_PROGRESS);
    EXPECT_EQ(listing(t.dir()), during);  // no safety copy, no temporary file

    c.rollback();
    EXPECT_EQ(test::dump(c), committed);
    EXPECT_FALSE(QFileInfo::exists(t.path() + "-journal"));

    // Open but with nothing written yet, no journal shows it: the connection says so.
    c.exec("SAVEPOINT editing");
    // Here the connection is passed as the last argument. Nothing has been written, so the file
    // and its folder look idle and only the connection knows of the open savepoint.
    EXPECT_EQ(error_of([&] { backup::restore_auto_snapshot(snapshot, t.path(), &c); }), CHANGE_IN_PROGRESS);
    c.exec("RELEASE editing");

    const auto r = backup::restore_database(backup_file, t.path(), PASSPHRASE, &c);
    ASSERT_TRUE(r.safety_copy.has_value());
    EXPECT_EQ(integrity_of(t.path()), QString("ok"));
    EXPECT_EQ(dump_of(t.path()), committed);
    // No row has changed since the backup was made, so the restored file and the one it replaced
    // hold the same content.
    EXPECT_EQ(dump_of(*r.safety_copy), committed);
}

// A journal a crash left beside the target is refused too: it belongs to the old file.
TEST(Restore, RefusedWhileAJournalOrWalLiesBesideTheTarget) {
    TempDb t;
    add_products(t.conn(), 3);
    const QString snapshot = backup::auto_snapshot(t.conn(), t.path()).value();
    for (const char* suffix : {"-journal", "-wal"}) {
        SCOPED_TRACE(suffix);
        // The bytes are no valid journal. A file of that name with something in it is enough to
        // refuse, without a look at what it says.
        write(t.path() + suffix, QByteArray(4096, 'j'));
        const QByteArray live = read(t.path());
        EXPECT_EQ(error_of([&] { backup::restore_auto_snapshot(snapshot, t.path()); }), CHANGE_IN_PROGRESS);
        EXPECT_EQ(read(t.path()), live);
        // Removed so that the next suffix is judged alone, and so that the empty journal below is
        // the single file in question.
        QFile::remove(t.path() + suffix);
    }
    // An empty leftover holds nothing that could be played back.
    write(t.path() + "-journal", QByteArray());
    EXPECT_TRUE(backup::restore_auto_snapshot(snapshot, t.path()).safety_copy.has_value());
}

TEST(Restore, LeftoversOfAnInterruptedRestoreAreRemovedAndNothingElse) {
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString db_path = folder.filePath("copperwynde.db");
    auto touch = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("x");
    };
    // The name a restore's own temporary file gets, as it makes it.
    QTemporaryFile made(db_path + ".restore-XXXXXX.db");
    // Without this the QTemporaryFile would delete its file by itself, and the test could not tell
    // who had removed it.
    made.setAutoRemove(false);
    ASSERT_TRUE(made.open());
    made.close();
    const QStringList leftovers{made.fileName(),
                                db_path + ".restore-AbCdEf.db",
                                db_path + ".restore-AbCdEf.db-journal",
                                db_path + ".restore-Zy09xw.db-wal",
                                db_path + ".restore-Zy09xw.db-shm",
                                db_path + ".pre-restore-AbCdEf.partial",
                                db_path + ".pre-restore-Zy09xw.partial-journal"};
    // Each name misses the pattern by a little: five or seven characters where six belong, a
    // hyphen among them, another ending, another database's name, or a finished safety copy. These
    // may be a user's own files, so a pattern loosened to catch more would delete data.
    const QStringList kept_beside{"copperwynde.db", "copperwynde.db-journal", "copperwynde.db.restore-AbCdE.db",
                                  "copperwynde.db.restore-AbCdEfG.db", "copperwynde.db.restore-AbC-Ef.db",
                                  "copperwynde.db.restore-AbCdEf.db.bak", "copperwynde.db.restore-AbCdEf.db-old",
                                  "copperwynde.db.restore-AbCdEf.txt", "other.db.restore-AbCdEf.db",
                                  "xcopperwynde.db.restore-AbCdEf.db", "copperwynde.db.20260101-000000.pre-restore",
                                  "copperwynde.db.pre-restore-AbCdE.partial", "copperwynde.db.pre-restore-AbCdEf.db",
                                  "other.db.pre-restore-AbCdEf.partial"};
    for (const QString& path : leftovers) touch(path);
    for (const QString& name : kept_beside) touch(folder.filePath(name));
    ASSERT_TRUE(folder.mkpath("backups"));
    // Folder has six letters, so this name fits the pattern and only being a folder saves it.
    ASSERT_TRUE(folder.mkpath("copperwynde.db.restore-Folder.db"));
    // The name fits as well, but it lies one level down, where the clearing must not reach.
    touch(folder.filePath("backups/copperwynde.db.restore-AbCdEf.db"));

    QStringList removed = backup::remove_restore_leftovers(db_path);
    // Both lists are sorted before they are compared, so the order in which files are removed does
    // not matter.
    removed.sort();
    QStringList expected = leftovers;
    expected.sort();
    EXPECT_EQ(removed, expected);
    for (const QString& path : leftovers) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& name : kept_beside) EXPECT_TRUE(QFileInfo::exists(folder.filePath(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(folder.filePath("copperwynde.db.restore-Folder.db")).isDir());
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("backups/copperwynde.db.restore-AbCdEf.db")));
    // Nothing left: nothing more to say.
    EXPECT_TRUE(backup::remove_restore_leftovers(db_path).isEmpty());
}

// ---------------------------------------------------------------- the full check

// The copy is checked before it is kept: a whole file gets its snapshot, a damaged one none,
// and says what the check found.
TEST(Snapshot, CheckedSnapshotKeepsOnlyAWholeFile) {
    TempDb t;
    add_products(t.conn(), 3);
    const auto first = backup::checked_auto_snapshot(t.conn(), t.path());
    ASSERT_TRUE(first.written.has_value());
    EXPECT_FALSE(first.damage.has_value());
    const auto unchanged = backup::checked_auto_snapshot(t.conn(), t.path());
    // Nothing written and no damage together mean that there was no need for a new snapshot.
    EXPECT_FALSE(unchanged.written.has_value());
    EXPECT_FALSE(unchanged.damage.has_value());

    const QStringList before = listing(t.dir());
    test::disagree_index_with_its_table(t.path());
    // The quick check at start does not see an index that disagrees with its table. The full check
    // made for the snapshot does, which is why the two are separate.
    EXPECT_EQ(backup::check_db_health(t.path(), 50).state, backup::DbState::Healthy);  // the start check
    const auto damaged = backup::checked_auto_snapshot(t.conn(), t.path());
    EXPECT_FALSE(damaged.written.has_value());
    ASSERT_TRUE(damaged.damage.has_value());
    EXPECT_TRUE(damaged.damage->contains("missing from index damage_probe_a")) << damaged.damage->toStdString();
    EXPECT_EQ(backup::list_auto_snapshots(t.path()), QStringList{*first.written});
    // The listing was taken after the first snapshot, so equality means that the earlier good copy
    // was kept and no part of the new one stayed.
    EXPECT_EQ(listing(t.dir()), before);  // no part of a copy left behind
}

// A check stopped from outside (the application quitting) has found nothing: a damaged file
// whose check is interrupted as it begins, or whose copy is stopped before it begins, reports
// no damage and keeps no copy.
TEST(Snapshot, AStoppedCheckIsNoDamageAndLeavesNoCopy) {
    TempDb t;
    add_products(t.conn(), 50);
    test::disagree_index_with_its_table(t.path());
    const QStringList before = listing(t.dir());
    {
        backup::SnapshotStop stop;
        bool began = false;
        // Stopping from inside the callback hits the moment when the copy is made and its check
        // begins, without depending on timing.
        stop.on_check_begins = [&] {
            began = true;
            stop.stop();
        };
        const auto r = backup::checked_auto_snapshot(t.conn(), t.path(), backup::AUTO_KEEP, &stop);
        // Proves that the callback ran; if the check had not been reached, the empty result below
        // would say nothing about interrupting it.
        EXPECT_TRUE(began);
        EXPECT_FALSE(r.damage.has_value()) << r.damage->toStdString();
        EXPECT_FALSE(r.written.has_value());
    }
    {
        backup::SnapshotStop stop;
        // The other end: the stop is set before the call, so no copy should be started at all.
        stop.stop();
        const auto r = backup::checked_auto_snapshot(t.conn(), t.path(), backup::AUTO_KEEP, &stop);
        EXPECT_FALSE(r.damage.has_value());
        EXPECT_FALSE(r.written.has_value());
    }
    EXPECT_TRUE(backup::list_auto_snapshots(t.path()).isEmpty());
    EXPECT_EQ(listing(t.dir()), before);  // no part of a copy left behind
    // Not stopped, the same file is damaged.
    EXPECT_TRUE(backup::checked_auto_snapshot(t.conn(), t.path()).damage.has_value());
}

// Another connection's lock is no damage: the snapshot is skipped and nothing is said.
TEST(Snapshot, CheckedSnapshotOfALockedFileIsSkippedNotDamaged) {
    TempDb t;
    add_products(t.conn(), 3);
    // A wait of 50 ms for the lock keeps the test short; the lock is held until the test ends, so
    // waiting longer would change nothing.
    sqlite3_busy_timeout(t.conn().handle(), 50);
    OtherWriter other(t.path());
    other.run("BEGIN EXCLUSIVE");
    const auto r = backup::checked_auto_snapshot(t.conn(), t.path());
    EXPECT_FALSE(r.written.has_value());
    EXPECT_FALSE(r.damage.has_value());
    EXPECT_TRUE(backup::list_auto_snapshots(t.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(backup::auto_backup_dir(t.path())));
}

namespace {

// How many reports a whole backup or restore gives; `run` is called with the token.
int backup_reports_of(const std::function<void(const Progress&)>& run) {
    int reports = 0;
    const Progress listening([&](std::int64_t, std::int64_t) { ++reports; });
    run(listening);
    return reports;
}

}  // namespace

// Cancelled at each of its reports, a backup leaves nothing at its path and an earlier file
// there as it was.
TEST(Backup, ACancelledBackupLeavesNothingAtItsPath) {
    TempDb t;
    add_products(t.conn(), 2000);
    QTemporaryDir work;
    const QString out = QDir(work.path()).filePath("cancelled.copw");
    const int reports = backup_reports_of([&](const Progress& p) {
        backup::backup_database(t.conn(), out, PASSPHRASE, p);
        // Removes the finished backup, so that the first round below starts with no file at the
        // path.
        QFile::remove(out);
    });
    // With fewer than two reports the loop would hardly test a cancel in the middle of the work;
    // the 2000 products are there to make the run long enough.
    ASSERT_GE(reports, 2);
    for (const bool earlier : {false, true}) {
        if (earlier) write(out, "an earlier backup");
        const QStringList before = listing(work.path());
        for (int at = 1; at <= reports; ++at) {
            int heard = 0;
            Progress progress([&](std::int64_t, std::int64_t) {
                // The token cancels itself from its own callback at the chosen report: with `at`
                // at 3, the first two pass and the third stops the run. The counter starts anew
                // for each run.
                if (++heard == at) progress.cancel();
            });
            // A cancel at the last report has to work too, so no report may come after the file
            // has been put in place.
            EXPECT_THROW(backup::backup_database(t.conn(), out, PASSPHRASE, progress), Cancelled) << at;
            EXPECT_EQ(listing(work.path()), before) << at;
            if (earlier) {
                EXPECT_EQ(read(out), "an earlier backup") << at;
            }
        }
    }
}

// Cancelled at each of its reports, a restore leaves the live file byte for byte as it was and
// nothing beside it; run whole, it restores.
TEST(Restore, ACancelledRestoreLeavesTheLiveFileByteIdentical) {
    TempDb t;
    add_products(t.conn(), 2000);
    QTemporaryDir work;
    const QString saved = QDir(work.path()).filePath("saved.copw");
    backup::backup_database(t.conn(), saved, PASSPHRASE);
    // Rows added after the backup make the live file differ from it, so a restore that got through
    // by mistake would show in the bytes.
    add_products(t.conn(), 5, "Q");
    const QByteArray live = read(t.path());
    const QStringList before = listing(QFileInfo(t.path()).absolutePath());

    const int reports = backup_reports_of([&](const Progress& p) {
        // The counting run goes to another path, which leaves the live file as it was. The
        // cancelled runs below aim at the live file and pass its connection.
        backup::restore_database(saved, QDir(work.path()).filePath("whole.db"), PASSPHRASE, nullptr, p);
    });
    ASSERT_GE(reports, 2);
    for (int at = 1; at <= reports; ++at) {
        int heard = 0;
        Progress progress([&](std::int64_t, std::int64_t) {
            if (++heard == at) progress.cancel();
        });
        EXPECT_THROW(backup::restore_database(saved, t.path(), PASSPHRASE, &t.conn(), progress), Cancelled) << at;
        EXPECT_EQ(read(t.path()), live) << at;
        EXPECT_EQ(listing(QFileInfo(t.path()).absolutePath()), before) << at;
    }
}

// A restore staged away from the live connection and installed later: while the connection
// has a change open the install is refused and takes its checked copy with it; a staged copy
// left uninstalled is a leftover the next start clears; installed, it is the restore itself.
TEST(Restore, AStagedRestoreInstallsLaterOrLeavesNothing) {
    TempDb t;
    add_products(t.conn(), 40);
    QTemporaryDir work;
    const QString saved = QDir(work.path()).filePath("saved.copw");
    backup::backup_database(t.conn(), saved, PASSPHRASE);
    const QString snapshot = backup::auto_snapshot(t.conn(), t.path()).value();
    const QString restored = dump_of(t.path());
    add_products(t.conn(), 5, "Q");
    const QByteArray live = read(t.path());
    const QString dir = QFileInfo(t.path()).absolutePath();
    const QStringList before = listing(dir);

    // The two ways of staging give the same kind of result, so one loop puts both through the same
    // steps.
    const std::vector<std::function<backup::StagedRestore()>> stagings = {
        [&] { return backup::stage_restore(saved, t.path(), PASSPHRASE); },
        [&] { return backup::stage_snapshot_restore(snapshot, t.path()); },
    };
    for (const auto& staging : stagings) {
        const backup::StagedRestore refused = staging();
        EXPECT_TRUE(QFileInfo::exists(refused.checked_copy));
        EXPECT_EQ(read(t.path()), live);
        t.conn().exec("SAVEPOINT editing");
        EXPECT_EQ(error_of([&] { backup::install_staged(refused, &t.conn()); }), CHANGE_IN_PROGRESS);
        t.conn().exec("RELEASE editing");
        EXPECT_EQ(read(t.path()), live);
        // The listing matches the one from before staging, so the refused install has deleted the
        // checked copy. `refused` cannot be installed again; a later try has to stage anew.
        EXPECT_EQ(listing(dir), before);

        const backup::StagedRestore left = staging();
        // The clearing finds the staged copy by its name beside the database, so it must not run
        // while a staged restore is still waiting to be installed.
        EXPECT_EQ(backup::remove_restore_leftovers(t.path()), QStringList{left.checked_copy});
        EXPECT_EQ(listing(dir), before);
    }

    // Taken just before the install, with the Q rows in it. The safety copy must hold these, while
    // the database goes back to the rows from before them.
    const QString live_rows = dump_of(t.path());
    const auto r = backup::install_staged(backup::stage_restore(saved, t.path(), PASSPHRASE), &t.conn());
    ASSERT_TRUE(r.safety_copy.has_value());
    EXPECT_EQ(integrity_of(*r.safety_copy), QString("ok"));
    EXPECT_EQ(dump_of(*r.safety_copy), live_rows);
    EXPECT_EQ(dump_of(t.path()), restored);
}

// The safety copy is read through the live connection, under SQLite's lock, not as the file's
// bytes: another connection whose uncommitted change has already reached the file (its journal
// kept in memory, so none shows beside it) would put half a change into the copy. The install
// is refused while that change is open, with nothing left beside the file; once it ends, the
// safety copy holds what was committed.
TEST(Restore, TheSafetyCopyIsReadUnderTheLiveConnectionsLock) {
    TempDb t;
    add_products(t.conn(), 40);
    const QString snapshot = backup::auto_snapshot(t.conn(), t.path()).value();
    add_products(t.conn(), 5, "Q");
    const QString committed = dump_of(t.path());
    const QByteArray on_disk = read(t.path());
    const QString dir = QFileInfo(t.path()).absolutePath();
    const QStringList before = listing(dir);

    auto other = t.reopen();
    other->exec("PRAGMA journal_mode = MEMORY");
    other->exec("PRAGMA cache_size = 10");
    // Rewrites 45 rows of 20000 characters each, about 900000 in all, which cannot stay in a cache
    // of 10 pages and so reaches the file uncommitted.
    other->exec("UPDATE product SET name = ?", {QString(20000, 'x')});
    ASSERT_TRUE(other->in_transaction());
    ASSERT_NE(read(t.path()), on_disk) << "the change should have reached the file";
    // With no journal on disk, the test for a change in progress finds nothing. What stops the
    // install is the lock met while reading through the connection, hence the different sentence
    // below.
    ASSERT_FALSE(QFileInfo::exists(t.path() + "-journal"));
    sqlite3_busy_timeout(t.conn().handle(), 0);  // a refusal at once rather than after the wait

    // Staging works during the other connection's change, because it reads the snapshot and not
    // the live file.
    const backup::StagedRestore staged = backup::stage_snapshot_restore(snapshot, t.path());
    const auto refused = error_of([&] { backup::install_staged(staged, &t.conn()); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->rfind("Could not install the restored database", 0), 0u) << *refused;
    EXPECT_EQ(listing(dir), before);  // no safety copy, no checked copy

    other->rollback();
    EXPECT_EQ(read(t.path()), on_disk);
    sqlite3_busy_timeout(t.conn().handle(), 5000);
    // Staged a second time, since the refused install took the first checked copy with it. The
    // wait for locks was set back to 5 seconds above.
    const auto r = backup::install_staged(backup::stage_snapshot_restore(snapshot, t.path()), &t.conn());
    ASSERT_TRUE(r.safety_copy.has_value());
    EXPECT_EQ(dump_of(*r.safety_copy), committed);
}

}  // namespace backup_tests
