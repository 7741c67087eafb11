// What every start pays for the database: the migration of a new file, opening and migrating
// an existing database with a ledger of 100,000 events, the health check of that file, and an
// automatic snapshot of it, unchanged (copied and compared, nothing written) and changed
// (copied, written and pruned). Beside them, the floor for the snapshot: reading the file's
// bytes and writing them to a new file. Last, what every save pays: one small write
// transaction committed under each durability setting the connection could use.
#include "support/dataset.h"

#include "app/core/memory.h"
#include "app/ops/backup.h"
#include "app/core/db.h"
#include "app/core/schema.h"
#include "app/core/settings.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace cw;

namespace {

constexpr int EVENTS = 100000;

// The ledger is generated once per process, on first use; each benchmark works on its own
// copy so that snapshots and settings written by one never reach another.
QString database_copy(const char* name) {
    static QTemporaryDir dir;
    static const QString source = bench::make_dataset_file(dir.path(), {.events = EVENTS});
    const QString path = dir.filePath(QString("%1.db").arg(name));
    if (!QFile::exists(path)) QFile::copy(source, path);
    return path;
}

void db_migrate_new_file(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto conn = db::connect(dir.filePath("new.db"));
        db::init_db(*conn);
        state.ResumeTiming();
        db::migrate(*conn);
        state.PauseTiming();
        conn.reset();
        state.ResumeTiming();
    }
}

void db_open_and_migrate_existing(benchmark::State& state) {
    const QString path = database_copy("open");
    for (auto _ : state) {
        auto conn = db::connect(path);
        db::migrate(*conn);
    }
}

void db_health_check(benchmark::State& state) {
    const QString path = database_copy("health");
    for (auto _ : state) {
        if (!backup::db_is_healthy(path)) {
            state.SkipWithError("the generated database is not healthy");
            break;
        }
    }
}

void snapshot_unchanged(benchmark::State& state) {
    const QString path = database_copy("unchanged");
    auto conn = db::connect(path);
    backup::auto_snapshot(*conn, path);
    for (auto _ : state) {
        if (backup::auto_snapshot(*conn, path)) {
            state.SkipWithError("an unchanged database was snapshotted again");
            break;
        }
    }
}

void snapshot_changed(benchmark::State& state) {
    const QString path = database_copy("changed");
    auto conn = db::connect(path);
    static long long n = 0;  // a value no earlier run wrote, or the state would repeat one
    for (auto _ : state) {
        state.PauseTiming();
        settings::set_setting(*conn, "bench_marker", ++n);
        state.ResumeTiming();
        if (!backup::auto_snapshot(*conn, path)) {
            state.SkipWithError("the snapshot was not written");
            break;
        }
    }
}

// The floor: the file's bytes read and written to a new file, flushed to the disk.
void file_copy(benchmark::State& state) {
    const QString path = database_copy("floor");
    const QString out = path + ".copy";
    for (auto _ : state) {
        QFile in(path);
        QSaveFile copy(out);
        if (!in.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly) || copy.write(in.readAll()) < 0 ||
            !copy.commit()) {
            state.SkipWithError("the copy failed");
            break;
        }
    }
}

// One small write transaction (a setting written in its own unit) committed on a file on the
// disk of the temporary folder, under a journal mode and synchronous level: the rollback
// journal with FULL (deleting the journal is not synced, so a power cut can take back the last
// commit), with EXTRA (the folder is synced too) and WAL with FULL.
void commit_small_write(benchmark::State& state, const char* journal_mode, const char* synchronous) {
    QTemporaryDir dir;
    auto conn = db::connect(dir.filePath("commit.db"));
    db::init_db(*conn);
    db::migrate(*conn);
    // Both words are this benchmark's own constants.
    conn->query(QStringLiteral("PRAGMA journal_mode = %1").arg(QLatin1String(journal_mode)));
    conn->exec(QStringLiteral("PRAGMA synchronous = %1").arg(QLatin1String(synchronous)));
    long long n = 0;
    for (auto _ : state) {
        db::UnitOfWork unit(*conn);
        settings::set_setting(*conn, "bench_marker", ++n);
        unit.commit();
    }
}

// Repeated, and judged on the fastest repetition: other work on the machine only ever adds time.
void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5)
        ->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->DisplayAggregatesOnly(true);
}

BENCHMARK(db_migrate_new_file)->Apply(repeated);
BENCHMARK(db_open_and_migrate_existing)->Apply(repeated);
BENCHMARK(db_health_check)->Apply(repeated);
BENCHMARK(snapshot_unchanged)->Apply(repeated);
BENCHMARK(snapshot_changed)->Apply(repeated);
BENCHMARK(file_copy)->Apply(repeated);
BENCHMARK_CAPTURE(commit_small_write, delete_full, "DELETE", "FULL")->Apply(repeated);
BENCHMARK_CAPTURE(commit_small_write, delete_extra, "DELETE", "EXTRA")->Apply(repeated);
BENCHMARK_CAPTURE(commit_small_write, wal_full, "WAL", "FULL")->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
