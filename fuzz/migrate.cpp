// The migration over any file: a restored snapshot or backup is migrated at the next start, so
// the input is written to a file, opened and migrated as the start-up does. Either migrate
// refuses with a sentence (a file of a version this program does not know is then left byte
// for byte as it was), or the file records the latest version; when the file was sound
// before (intact, foreign keys kept, as the start-up's health check would find it), it is
// still sound after.
#include "app/core/db.h"
#include "app/core/schema.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace cw;

namespace {

bool sound(db::Connection& conn) {
    const auto integrity = conn.scalar(QStringLiteral("PRAGMA integrity_check"));
    return integrity && integrity->as_text() == QStringLiteral("ok") &&
           conn.query(QStringLiteral("PRAGMA foreign_key_check")).empty();
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.db"));
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    {
        QFile f(path);
        fuzz::require(f.open(QIODevice::WriteOnly), "the input file could not be written");
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    std::unique_ptr<db::Connection> conn;
    bool was_sound = false;
    try {
        conn = db::connect(path);
        // Syncing every commit to the disk is what a power cut needs, and nothing this target
        // checks: on a TMPDIR that is a disk, the syncs of one migration took seconds.
        conn->exec(QStringLiteral("PRAGMA synchronous = OFF"));
        was_sound = sound(*conn);
    } catch (const db::Error& e) {
        fuzz::require_sentence(e);
        return 0;  // not a database the start-up would open
    }
    const QByteArray before = read_file(path);
    try {
        db::migrate(*conn);
    } catch (const db::SchemaVersionError& e) {
        fuzz::require_sentence(e);
        conn.reset();
        fuzz::require(read_file(path) == before, "a file of an unknown version was changed");
        return 0;
    } catch (const std::exception& e) {
        fuzz::require_sentence(e);
        return 0;
    }
    try {
        fuzz::require(db::schema_version(*conn) == db::SCHEMA_VERSION, "a migrated file without the latest version");
        if (was_sound) fuzz::require(sound(*conn), "a sound file is not sound after its migration");
    } catch (const db::Error& e) {
        fuzz::fail("a migrated file could not be read:", e.what());
    }
    return 0;
}
