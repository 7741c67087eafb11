// The restore checks: any bytes offered as a database are installed only when they are an
// intact SQLite file with tables, byte for byte; anything else raises BackupError with a
// sentence and leaves the target folder without a database. All in a temporary folder.
#include "app/ops/backup.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    fuzz::require(dir.isValid(), "no temporary folder");
    const QByteArray input = fuzz::bytes_of(data, size);
    const QString snapshot = dir.filePath("offered.db");
    const QString db_path = dir.filePath("live/copperwynde.db");
    {
        QFile f(snapshot);
        fuzz::require(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(input) == input.size(),
                      "could not write the offered file");
    }
    try {
        backup::restore_auto_snapshot(snapshot, db_path);
        QFile f(db_path);
        fuzz::require(f.open(QIODevice::ReadOnly) && f.readAll() == input, "restored file differs from the offered one");
    } catch (const backup::BackupError& e) {
        fuzz::require_sentence(e);
        fuzz::require(!QFile::exists(db_path), "a refused restore left a database");
    }
    QDir(dir.filePath("live")).removeRecursively();
    QFile::remove(snapshot);
    return 0;
}
