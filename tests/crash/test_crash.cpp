// Kills the crash driver (crash_driver.cpp) with SIGKILL at seeded random moments and, after
// each kill, checks the file it was writing: SQLite's integrity, the whole schema, every
// invariant the engines promise, and the stock replay against the driver's log.
// CRASH_KILLS sets the number of kills (200 by default), CRASH_SEED the first seed. A second
// test kills the driver while it calls the engines as the pages do, without an outer unit,
// and checks what the file alone must show (CRASH_PAGE_KILLS, 100 by default).

#include "app/core/db.h"
#include "app/core/schema.h"
#include "app/ops/backup.h"
#include "app/stock/inventory.h"

#include "support/temp_db.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace crash_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

const QString DRIVER = QStringLiteral(CW_CRASH_DRIVER);

long env_or(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : fallback;
}

struct Effect {
    std::map<Id, std::pair<double, double>> products;  // physical, reserved
    std::map<Id, double> supplies;
};

// The driver's log: the units it meant to commit, those whose commit returned, per run.
struct Log {
    std::map<Id, Effect> intended;
    std::set<Id> committed;
    std::vector<std::vector<Id>> runs;  // intended units of each run, in order
    QStringList snapshots;

    static Log read(const QString& path) {
        Log log;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return log;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const QStringList w = line.split(' ', Qt::SkipEmptyParts);
            if (w.isEmpty()) continue;
            if (w[0] == "R") {
                log.runs.emplace_back();
            } else if (w[0] == "I" && w.size() >= 3 && !log.runs.empty()) {
                const Id unit = w[1].toLongLong();
                Effect e;
                for (qsizetype i = 3; i < w.size(); ++i) {
                    const QStringList p = w[i].split(':');
                    if (p[0] == "p" && p.size() == 4) e.products[p[1].toLongLong()] = {p[2].toDouble(), p[3].toDouble()};
                    if (p[0] == "s" && p.size() == 3) e.supplies[p[1].toLongLong()] = p[2].toDouble();
                }
                log.intended[unit] = e;
                log.runs.back().push_back(unit);
            } else if (w[0] == "C" && w.size() == 2) {
                log.committed.insert(w[1].toLongLong());
            } else if (w[0] == "S" && w.size() >= 2) {
                log.snapshots << line.mid(2);
            }
        }
        return log;
    }
};

struct Baseline {
    std::map<Id, std::pair<double, double>> stock;
    std::map<Id, double> supplies;
};

std::map<Id, double> supply_counts(db::Connection& c) {
    std::map<Id, double> out;
    for (const auto& r : c.query("SELECT id, qty_on_hand FROM supply")) out[r.integer("id")] = r.real("qty_on_hand");
    return out;
}

Baseline baseline(db::Connection& c) {
    Baseline b;
    for (const auto& [id, s] : inventory::compute_stock(c)) b.stock[id] = {s.physical, s.reserved};
    b.supplies = supply_counts(c);
    return b;
}

// The application's schema as a new file has it, the driver's own tables aside.
QString schema_of(db::Connection& c) {
    QString out;
    for (const auto& r : c.query("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'crash%' "
                                 "ORDER BY type, name"))
        out += r.text_or_empty("type") + ' ' + r.text_or_empty("name") + ' ' + r.text_or_empty("sql") + '\n';
    return out;
}

Id count(db::Connection& c, const QString& sql, const db::Params& params = {}) {
    return c.scalar(sql, params)->as_integer().value_or(-1);
}

// What the file alone must show however the engines were called: an order's restocks are
// all or none of its lines, a received or restocked order has them all and its one purchase,
// no restock outlives its order, every sale belongs to a delivery.
void check_whole_records(db::Connection& c) {
    for (const auto& o : c.query("SELECT id, status FROM purchase_order")) {
        const Id id = o.integer("id");
        const Id lines = count(c, "SELECT COUNT(*) FROM order_line WHERE order_id = ?", {id});
        const Id restocks = count(c, "SELECT COUNT(*) FROM inventory_event WHERE order_id = ? AND movement_type = "
                                     "'restock'", {id});
        const Id purchases = count(c, "SELECT COUNT(*) FROM finance_txn WHERE order_id = ? AND kind = 'purchase'", {id});
        EXPECT_TRUE(restocks == 0 || restocks == lines) << "order " << id << " has " << restocks << " restocks";
        EXPECT_LE(purchases, 1) << "order " << id;
        if (o.text_or_empty("status") == "Received") {
            EXPECT_EQ(purchases, 1) << "received order " << id;
            EXPECT_EQ(restocks, lines) << "received order " << id;
        }
        if (restocks > 0) {
            EXPECT_EQ(purchases, 1) << "restocked order " << id;
        }
    }
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM inventory_event e WHERE order_id IS NOT NULL AND NOT EXISTS "
                       "(SELECT 1 FROM purchase_order o WHERE o.id = e.order_id)"),
              0)
        << "restocks of a deleted order";
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM finance_txn t WHERE kind = 'sale' AND (event_id IS NULL OR NOT EXISTS "
                       "(SELECT 1 FROM inventory_event e WHERE e.id = t.event_id AND e.movement_type IN "
                       "('deliver_use', 'reserve_owed')))"),
              0)
        << "a sale not linked to a delivery";
}

// SQLite's integrity, the foreign keys and the schema.
void check_sound(db::Connection& c, const QString& schema) {
    ASSERT_EQ(c.scalar("PRAGMA integrity_check")->as_text().value_or(""), "ok");
    EXPECT_TRUE(c.query("PRAGMA foreign_key_check").empty());
    EXPECT_EQ(schema_of(c), schema);
}

// Everything that must hold of the file whenever the driver stopped, however it stopped.
void check_file(const QString& path, const QString& log_path, const Baseline& base, const QString& schema) {
    auto conn = db::connect(path);
    db::Connection& c = *conn;
    check_sound(c, schema);
    if (::testing::Test::HasFatalFailure()) return;
    check_whole_records(c);

    const Log log = Log::read(log_path);
    std::map<Id, db::Row> markers;
    for (const auto& r : c.query("SELECT * FROM crash_marker")) markers.emplace(r.integer("unit_id"), r);
    auto refs_of = [&](const QString& kind) {
        std::multiset<Id> out;
        for (const auto& [u, m] : markers)
            if (m.text("kind") == kind && !m.is_null("ref")) out.insert(m.integer("ref"));
        return out;
    };

    // The log and the markers: a unit whose commit returned is in the file, a unit in the
    // file was meant, and only a run's last unit may lack its commit line.
    for (const Id u : log.committed) EXPECT_TRUE(markers.count(u)) << "unit " << u << " committed but lost";
    for (const auto& [u, m] : markers) EXPECT_TRUE(log.intended.count(u)) << "unit " << u << " was never meant";
    for (const auto& run : log.runs)
        for (std::size_t i = 0; i + 1 < run.size(); ++i)
            EXPECT_TRUE(log.committed.count(run[i])) << "unit " << run[i] << " has no commit line mid-run";

    // The replay of the file against the replay of the units in it.
    Baseline want = base;
    for (const auto& [u, m] : markers) {
        const auto it = log.intended.find(u);
        if (it == log.intended.end()) continue;
        for (const auto& [p, d] : it->second.products) {
            want.stock[p].first += d.first;
            want.stock[p].second += d.second;
        }
        for (const auto& [s, q] : it->second.supplies) want.supplies[s] += q;
    }
    for (const auto& [id, s] : inventory::compute_stock(c)) {
        EXPECT_NEAR(s.physical, want.stock[id].first, 1e-6) << "product " << id;
        EXPECT_NEAR(s.reserved, want.stock[id].second, 1e-6) << "product " << id;
    }
    for (const auto& [id, q] : supply_counts(c)) EXPECT_NEAR(q, want.supplies[id], 1e-6) << "supply " << id;

    // Deliveries: each event and sale belongs to a unit, each sale to its delivery.
    for (const auto& [u, m] : markers) {
        const QString kind = m.text("kind");
        if (kind != "deliver" && kind != "reserve") continue;
        const auto ev = c.query_one("SELECT movement_type FROM inventory_event WHERE id = ?", {m.value("ref")});
        ASSERT_TRUE(ev) << "unit " << u << " lost its event";
        EXPECT_EQ(ev->text("movement_type"), kind == "deliver" ? "deliver_use" : "reserve_owed");
        if (!m.is_null("ref2")) {
            EXPECT_EQ(count(c, "SELECT COUNT(*) FROM finance_txn WHERE id = ? AND kind = 'sale' AND event_id = ?",
                            {m.value("ref2"), m.value("ref")}),
                      1)
                << "unit " << u << ": the sale is not linked to its delivery";
        }
    }
    const auto delivered = refs_of("deliver"), reserved = refs_of("reserve");
    for (const auto& r : c.query("SELECT id, movement_type FROM inventory_event "
                                 "WHERE movement_type IN ('deliver_use', 'reserve_owed')")) {
        const auto& set = r.text("movement_type") == "deliver_use" ? delivered : reserved;
        EXPECT_TRUE(set.count(r.integer("id"))) << "event " << r.integer("id") << " without its unit";
    }

    // Orders: whole lines, as the unit that last wrote them left them.
    std::map<Id, Id> lines_of;
    for (const auto& [u, m] : markers)
        if (m.text("kind") == "order" || m.text("kind") == "save") lines_of[m.integer("ref")] = m.integer("expect");
    for (const auto& o : c.query("SELECT id FROM purchase_order")) {
        const Id id = o.integer("id");
        ASSERT_TRUE(lines_of.count(id)) << "order " << id << " without its unit";
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM order_line WHERE order_id = ?", {id}), lines_of[id]) << "order " << id;
    }

    // Invoices: every row of a booked invoice, and none of one that was not.
    std::map<QString, Id> invoices;
    for (const auto& [u, m] : markers)
        if (m.text("kind") == "invoice") invoices[QString("crash-%1").arg(u)] = m.integer("expect");
    std::map<QString, Id> booked;
    for (const auto& r : c.query("SELECT ext_ref, COUNT(*) AS n FROM finance_txn WHERE ext_ref LIKE 'crash-%' "
                                 "GROUP BY ext_ref"))
        booked[r.text("ext_ref")] = r.integer("n");
    EXPECT_EQ(booked, invoices);

    // Ladders: never without steps; named by the unit that last named them.
    for (const auto& t : c.query("SELECT id, name FROM dose_template")) {
        EXPECT_GT(count(c, "SELECT COUNT(*) FROM dose_step WHERE template_id = ?", {t.value("id")}), 0)
            << "ladder " << t.text("name").toStdString() << " without steps";
        const Id named_by = t.text("name").section(' ', 1).toLongLong();
        EXPECT_TRUE(markers.count(named_by)) << "ladder " << t.text("name").toStdString() << " without its unit";
    }

    // Expenses.
    const auto expenses = refs_of("expense");
    for (const auto& r : c.query("SELECT id FROM finance_txn WHERE notes = 'crash expense'"))
        EXPECT_TRUE(expenses.count(r.integer("id"))) << "expense " << r.integer("id") << " without its unit";
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM crash_marker m WHERE kind = 'expense' AND NOT EXISTS "
                       "(SELECT 1 FROM finance_txn t WHERE t.id = m.ref)"),
              0);

    // Snapshots are whole databases or absent.
    const QDir backups(QFileInfo(path).absolutePath() + "/backups");
    for (const QString& name : backups.entryList({"auto-*.db"}, QDir::Files)) {
        auto snap = db::connect(backups.filePath(name));
        EXPECT_EQ(snap->scalar("PRAGMA integrity_check")->as_text().value_or(""), "ok") << name.toStdString();
    }
}

struct Workspace {
    QTemporaryDir dir;
    QString db = dir.filePath("crash.db");
    QString log = dir.filePath("crash.log");
    Baseline base;
    QString schema;

    Workspace() {
        EXPECT_EQ(QProcess::execute(DRIVER, {"setup", db, log}), 0);
        auto c = db::connect(db);
        base = baseline(*c);
        test::TempDb fresh;
        schema = schema_of(fresh.conn());
    }
};

// Starts the driver with `args`, waits for its first line when `wait_for_line` (the first unit
// it began), lets it run `delay_ms` more and kills it; fails the test when it stopped by itself.
void kill_driver(const QStringList& args, bool wait_for_line, int delay_ms) {
    QProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(DRIVER, args);
    ASSERT_TRUE(driver.waitForStarted());
    if (wait_for_line) ASSERT_TRUE(driver.waitForReadyRead(30000));
    QThread::msleep(static_cast<unsigned long>(delay_ms));
    ::kill(static_cast<pid_t>(driver.processId()), SIGKILL);
    ASSERT_TRUE(driver.waitForFinished(30000));
    ASSERT_EQ(driver.exitStatus(), QProcess::CrashExit) << "the driver stopped by itself, status "
                                                        << driver.exitCode();
}

TEST(Crash, EveryKillLeavesAWholeFileAndTheLoggedStock) {
    const long kills = env_or("CRASH_KILLS", 200);
    const auto seed = static_cast<std::uint64_t>(env_or("CRASH_SEED", 20261215));
    Workspace w;
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> delay_ms(0, 120);
    long survived = 0, pending_landed = 0, pending_lost = 0;
    for (long k = 0; k < kills; ++k) {
        // Three kills in four are timed from the first unit, so that a slow start (a sanitizer
        // build, a loaded machine) cannot take every kill; the fourth may land in the start-up.
        kill_driver({"run", w.db, w.log, QString::number(seed + static_cast<std::uint64_t>(k)), "1000000"}, k % 4 != 0,
                    delay_ms(rng));
        if (::testing::Test::HasFailure()) return;
        check_file(w.db, w.log, w.base, w.schema);
        if (::testing::Test::HasFailure()) FAIL() << "after kill " << k + 1 << " of " << kills;
        ++survived;
        // Where the kill fell: between a unit's intent line and its commit line, the commit
        // itself either landed or not.
        const Log log = Log::read(w.log);
        if (!log.runs.empty() && !log.runs.back().empty() && !log.committed.count(log.runs.back().back())) {
            auto c = db::connect(w.db);
            const bool landed = count(*c, "SELECT COUNT(*) FROM crash_marker WHERE unit_id = ?",
                                      {log.runs.back().back()}) == 1;
            ++(landed ? pending_landed : pending_lost);
        }
    }
    const Log log = Log::read(w.log);
    auto conn = db::connect(w.db);
    RecordProperty("kills_survived", static_cast<int>(survived));
    std::printf("[crash] %ld kills survived, %lld units in the file, %lld snapshots taken; kills between a "
                "unit's intent and commit lines: %ld with the unit in the file, %ld without\n",
                survived, static_cast<long long>(count(*conn, "SELECT COUNT(*) FROM crash_marker")),
                static_cast<long long>(log.snapshots.size()), pending_landed, pending_lost);
    // The workload reached every kind of unit, so the kills met each of them.
    for (const char* kind : {"deliver", "reserve", "order", "save", "receive", "restock", "delete", "invoice",
                             "ladder", "expense", "purchase"})
        EXPECT_GT(count(*conn, "SELECT COUNT(*) FROM crash_marker WHERE kind = ?", {kind}), 0) << kind;
}

// What the file alone must show after the engines ran as the pages call them: the records
// every engine keeps whole, every invoice with all its rows, and each supply's count equal to
// its opening count plus the units its booked invoice rows received.
void check_pages_file(const QString& path, const Baseline& base, const QString& schema) {
    auto conn = db::connect(path);
    db::Connection& c = *conn;
    check_sound(c, schema);
    if (::testing::Test::HasFatalFailure()) return;
    check_whole_records(c);

    std::map<Id, double> received = base.supplies;
    for (const auto& r : c.query("SELECT ext_ref, COUNT(*) AS n FROM finance_txn WHERE ext_ref LIKE 'crash-%' "
                                 "GROUP BY ext_ref"))
        EXPECT_EQ(r.integer("n"), r.text("ext_ref").section('-', 3).toLongLong()) << r.text("ext_ref").toStdString();
    for (const auto& r : c.query("SELECT supply_id, notes FROM finance_txn WHERE supply_id IS NOT NULL"))
        received[r.integer("supply_id")] += r.text("notes").section(QString::fromUtf8(" \u00b7 "), 1).section(' ', 0, 0).toDouble();
    for (const auto& [id, q] : supply_counts(c)) EXPECT_NEAR(q, received[id], 1e-6) << "supply " << id;
}

TEST(Crash, EnginesCalledAsThePagesCallThemKeepTheirRecordsWhole) {
    const long kills = env_or("CRASH_PAGE_KILLS", 100);
    const auto seed = static_cast<std::uint64_t>(env_or("CRASH_SEED", 20261215)) + 7919;
    Workspace w;
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> delay_ms(0, 120);
    for (long k = 0; k < kills; ++k) {
        kill_driver({"run", w.db, w.log, QString::number(seed + static_cast<std::uint64_t>(k)), "1000000", "--as-pages"},
                    true, delay_ms(rng));
        if (::testing::Test::HasFailure()) return;
        check_pages_file(w.db, w.base, w.schema);
        if (::testing::Test::HasFailure()) FAIL() << "after kill " << k + 1 << " of " << kills;
    }
    auto conn = db::connect(w.db);
    std::printf("[crash] %ld kills as the pages call the engines: %lld orders, %lld received\n", kills,
                static_cast<long long>(count(*conn, "SELECT COUNT(*) FROM purchase_order")),
                static_cast<long long>(count(*conn, "SELECT COUNT(*) FROM purchase_order WHERE status = 'Received'")));
}

struct FullCase {
    const char* flag;
    bool every_write_fails;
};

class CrashFull : public ::testing::TestWithParam<FullCase> {};

TEST_P(CrashFull, WritesOnAFullFileFailWithASentenceAndLeaveItWhole) {
    Workspace w;
    // Some history first, so that the full file has orders, ladders and deliveries to act on.
    QProcess warm;
    warm.start(DRIVER, {"run", w.db, w.log, "7", "150"});
    ASSERT_TRUE(warm.waitForFinished(60000));
    ASSERT_EQ(warm.exitCode(), 0) << warm.readAllStandardError().toStdString();
    const QString before = [&] {
        auto c = db::connect(w.db);
        return test::dump(*c);
    }();

    QProcess driver;
    driver.start(DRIVER, {"run", w.db, w.log, "8", "150", GetParam().flag});
    ASSERT_TRUE(driver.waitForFinished(60000));
    const QString out = QString::fromUtf8(driver.readAllStandardOutput());
    ASSERT_EQ(driver.exitCode(), 0) << out.toStdString() << driver.readAllStandardError().toStdString();

    long failed = -1, done = -1;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("F ")) {
            EXPECT_TRUE(line.contains("database or disk is full")) << line.toStdString();
        }
        if (line.startsWith("failed ")) {
            failed = line.section(' ', 1, 1).toLong();
            done = line.section(' ', 3, 3).toLong();
        }
    }
    EXPECT_GT(failed, 0);
    check_file(w.db, w.log, w.base, w.schema);
    if (GetParam().every_write_fails) {
        EXPECT_EQ(done, 0);
        auto c = db::connect(w.db);
        EXPECT_EQ(test::dump(*c), before);
    }
}

// A restore killed anywhere, its safety copy half written included, leaves after start-up's
// clean-up the database whole and only whole safety copies beside it (CRASH_RESTORE_KILLS, 30
// by default).
TEST(Crash, AKilledRestoreLeavesNothingStartUpDoesNotRemove) {
    const long kills = env_or("CRASH_RESTORE_KILLS", 30);
    std::mt19937_64 rng(static_cast<std::uint64_t>(env_or("CRASH_SEED", 20261215)));
    std::uniform_int_distribution<int> delay_ms(0, 250);
    QTemporaryDir dir;
    const QString db = dir.filePath("live/copperwynde.db");
    const QString snapshot = dir.filePath("snapshot.db");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("live")));
    {
        // A few megabytes, so that each copy of a round takes a while to write.
        auto c = db::connect(snapshot);
        db::init_db(*c);
        db::UnitOfWork unit(*c);
        for (int i = 0; i < 200; ++i)
            c->exec("INSERT INTO product(code, name) VALUES(?, ?)", {"BIG" + QString::number(i), QString(20000, 'a')});
        unit.commit();
    }
    ASSERT_TRUE(QFile::copy(snapshot, db));
    const QString rows = [&] {
        auto c = db::connect(snapshot);
        return test::dump(*c);
    }();
    auto whole_with_rows = [&](const QString& path) {
        try {
            auto c = db::connect(path);
            EXPECT_EQ(c->scalar("PRAGMA integrity_check")->as_text().value_or(""), "ok") << path.toStdString();
            EXPECT_EQ(test::dump(*c), rows) << path.toStdString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << path.toStdString() << " is no whole database: " << e.what();
        }
    };
    const QDir live(dir.filePath("live"));
    long partial_safety = 0;
    for (long k = 0; k < kills; ++k) {
        kill_driver({"restore", db, snapshot}, true, delay_ms(rng));
        if (::testing::Test::HasFailure()) return;
        for (const QString& removed : backup::remove_restore_leftovers(db))
            if (removed.endsWith(".partial")) ++partial_safety;
        whole_with_rows(db);
        for (const QString& name : live.entryList(QDir::Files | QDir::Hidden)) {
            if (name == "copperwynde.db") continue;
            EXPECT_TRUE(name.endsWith(".pre-restore")) << "left beside the file: " << name.toStdString();
            whole_with_rows(live.filePath(name));
            QFile::remove(live.filePath(name));
        }
        if (::testing::Test::HasFailure()) FAIL() << "after kill " << k + 1 << " of " << kills;
    }
    std::printf("[crash] %ld restores killed, %ld of them while the safety copy was being written\n", kills,
                partial_safety);
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashFull,
                         ::testing::Values(FullCase{"--full", false}, FullCase{"--full-hook", true}),
                         [](const auto& info) { return info.index == 0 ? std::string("PageCap") : std::string("Hook"); });

}  // namespace

}  // namespace crash_tests
