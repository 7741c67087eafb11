#include "app/core/db.h"
#include "app/core/schema.h"
#include "app/core/settings.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace db_tests {

using namespace cw;
using cw::test::TempDb;

namespace {

int count(db::Connection& conn, const QString& sql, const db::Params& p = {}) {
    return static_cast<int>(conn.scalar(sql, p)->as_integer().value());
}

// Every statement the connection's handle holds, prepared and not finalized.
std::vector<sqlite3_stmt*> statements_of(const db::Connection& conn) {
    std::vector<sqlite3_stmt*> out;
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s; s = sqlite3_next_stmt(conn.handle(), s))
        out.push_back(s);
    return out;
}

bool holds(const db::Connection& conn, sqlite3_stmt* stmt) {
    const auto all = statements_of(conn);
    return std::find(all.begin(), all.end(), stmt) != all.end();
}

// Whether another connection can commit a write at once: no read of the file is left open.
bool file_is_free(const TempDb& t) {
    auto other = t.reopen();
    sqlite3_busy_timeout(other->handle(), 0);
    try {
        other->exec("INSERT INTO referrer(name) VALUES('elsewhere')");
        other->commit();
        return true;
    } catch (const db::Error& e) {
        other->rollback();
        return !e.is_locked();
    }
}

const QString TABLE_NAMES = "SELECT name FROM sqlite_master WHERE type = 'table'";

}  // namespace

TEST(Connection, NewDatabaseHasEveryTableIndexAndSeededSetting) {
    TempDb t;
    auto& c = t.conn();
    EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 34);
    const QStringList named{"idx_dosestep_template", "idx_orderline_order", "idx_supprod_supplier",
                            "idx_supprod_product", "idx_price_tier_offering", "idx_price_change_offering",
                            "idx_supcontact_supplier", "idx_coa_product", "idx_coa_supplier", "idx_coa_order",
                            "idx_stackitem_person", "idx_txn_date", "idx_btclot_date", "idx_btcdisp_date",
                            "idx_backfill_person", "idx_demandplan_product", "idx_demandplan_one_default",
                            "idx_demandphase_plan", "idx_docline_doc", "idx_person_external_ref",
                            "idx_inventory_event_product", "idx_orderline_product", "idx_inventory_event_replay",
                            "idx_txn_order", "idx_txn_ext_ref", "idx_txn_kind", "idx_person_email_folded",
                            "idx_person_name_folded", "idx_inventory_event_delivery", "idx_inventory_event_owed"};
    for (const auto& name : named)
        EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name = ?", {name}), 1) << name.toStdString();
    // Nothing beyond those: the replay's index took the place of the ledger's date index.
    EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'"), 30);
    EXPECT_EQ(count(c, "SELECT count(*) FROM setting"), static_cast<int>(settings::DEFAULT_SETTINGS.size()));
    // Nothing but settings in a new file.
    EXPECT_EQ(count(c, "SELECT count(*) FROM person"), 0);
}

TEST(Connection, SecondMigrateChangesNothing) {
    TempDb t;
    QString schema_before;
    for (auto& r : t.conn().query("SELECT sql FROM sqlite_master ORDER BY name")) schema_before += r.text_or_empty("sql");
    test::expect_unchanged(t, [&] { db::migrate(t.conn()); });
    EXPECT_EQ(db::schema_version(t.conn()), db::SCHEMA_VERSION);
    QString schema_after;
    for (auto& r : t.conn().query("SELECT sql FROM sqlite_master ORDER BY name")) schema_after += r.text_or_empty("sql");
    EXPECT_EQ(schema_before, schema_after);
}

TEST(Connection, CommitsWithTheRollbackJournalAndSynchronousExtra) {
    TempDb t;
    const auto fresh = t.reopen();
    EXPECT_EQ(fresh->scalar("PRAGMA synchronous")->as_integer(), 3);  // EXTRA
    EXPECT_EQ(fresh->scalar("PRAGMA journal_mode")->as_text(), "delete");
}

TEST(Value, RealsBecomeIntegersOnlyInsideTheSixtyFourBitRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double real;
        std::optional<std::int64_t> integer;
    };
    for (const auto& [real, integer] : {
             Case{3.9, 3},
             Case{-3.9, -3},
             Case{-0x1p63, std::numeric_limits<std::int64_t>::min()},
             Case{std::nextafter(0x1p63, 0.0), std::int64_t{0x7FFFFFFFFFFFFC00}},
             Case{0x1p63, std::nullopt},
             Case{std::nextafter(-0x1p63, -inf), std::nullopt},
             Case{1e300, std::nullopt},
             Case{inf, std::nullopt},
             Case{-inf, std::nullopt},
             Case{std::nan(""), std::nullopt},
         })
        EXPECT_EQ(db::Value(real).as_integer(), integer) << real;
}

TEST(Connection, ValuesComeBackAsStoredAndNullIsNotZero) {
    TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO product(code, name, strength_mg, cost_per_vial) VALUES('A', 'Alpha', NULL, 5)");
    c.commit();
    auto row = c.query_one("SELECT * FROM product WHERE code = 'A'").value();
    EXPECT_TRUE(row.is_null("strength_mg"));
    EXPECT_FALSE(row.opt_real("strength_mg").has_value());
    EXPECT_TRUE(row.value("cost_per_vial").is_real());  // REAL affinity stores 5 as 5.0
    EXPECT_EQ(row.integer("tier"), 2);
    EXPECT_THROW(row.real("strength_mg"), std::out_of_range);
    EXPECT_THROW(row.value("nope"), std::out_of_range);
    // An event inserted with only qty_out reads 0 in the other quantity columns.
    c.exec("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_out) VALUES('2026-01-01', 1, 'deliver_use', 2)");
    auto ev = c.query_one("SELECT * FROM inventory_event").value();
    EXPECT_EQ(ev.real("qty_in"), 0.0);
    EXPECT_EQ(ev.real("qty_reserved"), 0.0);
    EXPECT_EQ(ev.real("qty_released"), 0.0);
}

TEST(Connection, ImplicitTransactionRules) {
    TempDb t;
    auto& c = t.conn();
    EXPECT_FALSE(c.in_transaction());
    c.query("SELECT 1");
    c.exec("PRAGMA user_version");
    EXPECT_FALSE(c.in_transaction());
    c.commit();  // nothing open: a no-op
    c.exec("INSERT INTO referrer(name) VALUES('x')");
    EXPECT_TRUE(c.in_transaction());
    EXPECT_EQ(c.last_insert_id(), 1);
    // Another connection does not see it until commit.
    auto other = t.reopen();
    EXPECT_EQ(count(*other, "SELECT count(*) FROM referrer"), 0);
    c.commit();
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count(*other, "SELECT count(*) FROM referrer"), 1);
    // A failed statement rolls back nothing it did not begin: earlier work stays pending.
    c.exec("INSERT INTO referrer(name) VALUES('y')");
    EXPECT_THROW(c.exec("INSERT INTO referrer(id, name) VALUES(1, 'dup')"), db::Error);
    EXPECT_TRUE(c.in_transaction());
    c.rollback();
    EXPECT_EQ(count(c, "SELECT count(*) FROM referrer"), 1);
    // Lower-case keywords and leading comments still begin a transaction.
    c.exec("  -- note\n update referrer set name = 'z'");
    EXPECT_TRUE(c.in_transaction());
    c.rollback();
    // So does a WITH that writes; a WITH that only reads does not.
    c.query("WITH n(v) AS (SELECT 1) SELECT v FROM n");
    EXPECT_FALSE(c.in_transaction());
    c.exec("WITH n(v) AS (SELECT 'w') INSERT INTO referrer(name) SELECT v FROM n");
    EXPECT_TRUE(c.in_transaction());
    EXPECT_EQ(count(*t.reopen(), "SELECT count(*) FROM referrer WHERE name = 'w'"), 0);
    c.commit();
    EXPECT_EQ(count(*t.reopen(), "SELECT count(*) FROM referrer WHERE name = 'w'"), 1);
}

// A write that fails on its own leaves no transaction and so no lock behind: another
// connection can write at once, and the next commit carries nothing of the failed write.
TEST(Connection, AFailedWriteEndsTheTransactionItBegan) {
    TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO referrer(name) VALUES('kept')");
    c.commit();
    for (const char* failing : {"INSERT INTO referrer(id, name) VALUES(1, 'dup')",
                                "INSERT INTO supply(name) VALUES(NULL)"}) {
        SCOPED_TRACE(failing);
        test::expect_throws_unchanged<db::Error>(t, [&] { c.exec(failing); });
        auto other = t.reopen();
        sqlite3_busy_timeout(other->handle(), 0);  // a lock still held would fail at once
        EXPECT_NO_THROW(other->exec("INSERT INTO referrer(name) VALUES('other')"));
        other->rollback();
    }
    // Through a Statement too.
    test::expect_throws_unchanged<db::Error>(t, [&] {
        db::Statement st(c, "INSERT INTO referrer(id, name) VALUES(1, 'dup')");
        st.step();
    });
}

TEST(Connection, OneStatementPerCall) {
    TempDb t;
    auto& c = t.conn();
    // Nothing of a text with a second statement runs, whichever call it goes through.
    const QString two = "INSERT INTO referrer(name) VALUES('a'); INSERT INTO referrer(name) VALUES('b')";
    auto e = test::expect_throws_unchanged<db::Error>(t, [&] { c.exec(two); });
    ASSERT_TRUE(e);
    EXPECT_NE(std::string(e->what()).find("more than one statement"), std::string::npos) << e->what();
    test::expect_throws_unchanged<db::Error>(t, [&] { c.query("SELECT 1; DELETE FROM setting"); });
    test::expect_throws_unchanged<db::Error>(t, [&] { db::Statement st(c, "SELECT 1; SELECT 2"); });
    // Blanks, comments and empty statements after the one statement are fine.
    EXPECT_EQ(count(c, "SELECT 7;  -- the answer\n /* done */ ;\n"), 7);
    // Scripts go through exec_script, which runs every statement.
    c.exec_script(two);
    EXPECT_EQ(count(c, "SELECT count(*) FROM referrer"), 2);
}

TEST(Connection, AWrongNumberOfBoundValuesIsRefused) {
    TempDb t;
    auto& c = t.conn();
    for (const db::Params& params : {db::Params{"a"}, db::Params{"a", "b", "c"}}) {
        auto e = test::expect_throws_unchanged<db::Error>(
            t, [&] { c.exec("INSERT INTO referrer(id, name) VALUES(?, ?)", params); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), SQLITE_MISUSE);
        EXPECT_NE(std::string(e->what()).find(std::to_string(params.size()) + " given, 2 expected"), std::string::npos)
            << e->what();
    }
}

// The failing statement's text comes with the error, after SQLite's own message; the
// values bound to it never do.
TEST(Connection, ErrorsCarryTheStatementButNotItsValues) {
    TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO referrer(id, name) VALUES(1, 'x')");
    c.commit();
    const QString sql = "INSERT INTO referrer(id, name) VALUES(?, ?)";
    auto e = test::expect_throws_unchanged<db::Error>(t, [&] { c.exec(sql, {1, "secret-value"}); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sql(), sql);
    const std::string what = e->what();
    EXPECT_EQ(what.find("UNIQUE constraint failed: referrer.id"), 0u) << what;
    EXPECT_NE(what.find(sql.toStdString()), std::string::npos) << what;
    EXPECT_EQ(what.find("secret-value"), std::string::npos) << what;
    // A failed script names the statement that failed.
    auto script = test::expect_throws_unchanged<db::Error>(
        t, [&] { c.exec_script("CREATE TABLE IF NOT EXISTS referrer(id);\nSELECT nope FROM referrer;"); });
    ASSERT_TRUE(script);
    EXPECT_EQ(script->sql(), "SELECT nope FROM referrer;");
}

namespace {

// Refuses every PRAGMA on each connection opened while it is registered, so that the
// connection's own set-up fails after the file was opened.
int refuse_pragmas(sqlite3* db, const char**, const void*) {
    sqlite3_set_authorizer(
        db, [](void*, int action, const char*, const char*, const char*, const char*) {
            return action == SQLITE_PRAGMA ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
    return SQLITE_OK;
}

void register_refusal() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(refuse_pragmas));
}
void unregister_refusal() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(refuse_pragmas));
}

}  // namespace

// A connection whose set-up fails closes the file it opened (under the sanitizers a leaked
// handle also fails the run).
TEST(Connection, AFailedSetUpClosesTheHandle) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.db");
    db::connect(path).reset();  // the library's own first-use allocations
    register_refusal();
    const auto before = sqlite3_memory_used();
    try {
        db::connect(path);
        ADD_FAILURE() << "the set-up went through";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sql(), "PRAGMA foreign_keys = ON");
    }
    unregister_refusal();
    EXPECT_EQ(sqlite3_memory_used(), before);
}

TEST(Connection, AnotherThreadIsRefusedInEveryBuild) {
    TempDb t;
    std::atomic<bool> refused = false;
    std::thread([&] {
        try {
            t.conn().query("SELECT 1");
        } catch (const std::logic_error& e) {
            refused = std::string(e.what()).find("thread") != std::string::npos;
        }
    }).join();
    EXPECT_TRUE(refused);
    EXPECT_NO_THROW(t.conn().query("SELECT 1"));  // the opening thread still may
}

// A connection prepares each statement text once and runs it again: the values bound are each
// call's own, a text run again inside its own loop gets a statement of its own, a statement
// left before its end holds no lock, and a kept statement sees the schema as it now is.
TEST(Connection, StatementsRunAgainAreTheSameStatementWithTheirOwnValues) {
    TempDb t;
    auto& c = t.conn();
    for (const char* name : {"a", "b", "c"}) c.exec("INSERT INTO person(name, stage) VALUES(?, 'active')", {name});
    c.commit();
    const QString by_name = "SELECT name FROM person WHERE name = ?";
    for (const char* name : {"a", "b", "c", "a"}) EXPECT_EQ(c.scalar(by_name, {name})->as_text(), name);
    EXPECT_FALSE(c.query_one(by_name, {"zz"}).has_value());

    // The same text inside a loop over it, and a loop left at its first row.
    const QString names = "SELECT name FROM person ORDER BY name";
    QStringList pairs;
    db::Statement outer(c, names);
    while (outer.step()) {
        db::Statement inner(c, names);
        ASSERT_TRUE(inner.step());
        pairs << outer.text(0) + inner.text(0);
    }
    EXPECT_EQ(pairs, QStringList({"aa", "ba", "ca"}));
    {
        db::Statement left(c, names);
        ASSERT_TRUE(left.step());
    }
    auto other = t.reopen();
    other->exec("INSERT INTO person(name, stage) VALUES('d', 'active')");
    other->commit();  // a read left open would hold the file: this would wait, then fail as locked
    EXPECT_EQ(c.query(names).size(), 4u);

    const auto columns = [&] { return c.query_one("SELECT * FROM person WHERE name = 'a'")->columns().size(); };
    const std::size_t before = columns();
    other->exec("ALTER TABLE person ADD COLUMN added_later TEXT");
    EXPECT_EQ(columns(), before + 1);
}

// A connection keeps at most 64 statements for running again, so texts built per value do not
// pile up; the one left unused longest goes first, and one run again counts as new.
TEST(Connection, AtMostSixtyFourStatementsAreKeptTheLeastRecentlyUsedGoingFirst) {
    TempDb t;
    auto& c = t.conn();
    const auto text = [](int i) { return QString("SELECT %1").arg(i); };
    const auto kept = [&] {
        QStringList texts;
        for (sqlite3_stmt* s : statements_of(c)) texts << QString::fromUtf8(sqlite3_sql(s));
        texts.sort();
        return texts;
    };
    const auto texts = [&](int first, int last, std::initializer_list<int> also = {}) {
        QStringList out;
        for (int i = first; i <= last; ++i) out << text(i);
        for (int i : also) out << text(i);
        out.sort();
        return out;
    };
    for (int i = 0; i < 100; ++i) c.scalar(text(i));
    EXPECT_EQ(kept(), texts(36, 99));

    c.scalar(text(36));  // the oldest, now the newest
    c.scalar(text(100));
    EXPECT_EQ(kept(), texts(38, 100, {36}));
}

// A Statement may outlive its connection: closing finalizes it, so the file is left free, and
// the statement then refuses to step and its end touches nothing.
TEST(Connection, AStatementOutlivingItsConnectionIsClosedWithIt) {
    TempDb t;
    auto c = t.reopen();
    auto reading = std::make_unique<db::Statement>(*c, TABLE_NAMES);
    ASSERT_TRUE(reading->step());  // a read of the file left open
    db::Statement blank(*c, "  ");
    // What another thread left is finalized at the close too.
    auto elsewhere = std::make_unique<db::Statement>(*c, TABLE_NAMES);
    ASSERT_TRUE(elsewhere->step());
    std::thread([&] { elsewhere.reset(); }).join();
    ASSERT_FALSE(file_is_free(t));

    c.reset();
    EXPECT_TRUE(file_is_free(t));
    EXPECT_THROW(reading->step(), std::logic_error);
    EXPECT_THROW(blank.step(), std::logic_error);
    EXPECT_EQ(reading->column_count(), 0);
    EXPECT_FALSE(reading->opt_text(0).has_value());
    reading.reset();
}

// A Statement ended on another thread leaves its handle as it was, neither reset nor kept for
// running again there; the connection's next statement finalizes it on the connection's thread.
TEST(Connection, AStatementEndedOnAnotherThreadIsFinalizedByItsConnection) {
    TempDb t;
    auto& c = t.conn();
    const QString kept = "SELECT 1";
    c.scalar(kept);  // run again below, it prepares nothing new
    auto reading = std::make_unique<db::Statement>(c, TABLE_NAMES);
    ASSERT_TRUE(reading->step());
    sqlite3_stmt* handle = nullptr;
    for (sqlite3_stmt* s : statements_of(c))
        if (sqlite3_stmt_busy(s)) handle = s;
    ASSERT_NE(handle, nullptr);

    std::atomic<bool> refused = false;
    std::thread([&] {
        try {
            reading->step();
        } catch (const std::logic_error& e) {
            refused = std::string(e.what()).find("thread") != std::string::npos;
        }
        reading.reset();
    }).join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(holds(c, handle));
    EXPECT_TRUE(sqlite3_stmt_busy(handle));  // untouched by the other thread

    EXPECT_EQ(c.scalar(kept)->as_integer(), 1);
    EXPECT_FALSE(holds(c, handle));
    EXPECT_TRUE(file_is_free(t));
    db::Statement again(c, TABLE_NAMES);
    EXPECT_TRUE(again.step());
}

TEST(Connection, ForeignKeysAreEnforcedAndErrorsCarryTheCode) {
    TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO purchase_order(channel) VALUES('x')");
    c.exec("INSERT INTO order_line(order_id) VALUES(1)");
    c.commit();
    try {
        c.exec("DELETE FROM purchase_order WHERE id = 1");
        FAIL() << "delete of a referenced order went through";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.is_foreign_key());
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    }
    c.rollback();
    EXPECT_EQ(count(c, "SELECT status = 'Draft' FROM purchase_order"), 1);
}

TEST(Connection, BusyTimeoutWaitsThenReportsLocked) {
    TempDb t;
    auto other = t.reopen();
    other->exec("INSERT INTO referrer(name) VALUES('held')");  // holds the write lock
    sqlite3_busy_timeout(t.conn().handle(), 50);  // keep the test quick; the default is 5,000 ms
    try {
        t.conn().exec("INSERT INTO referrer(name) VALUES('mine')");
        FAIL() << "write went through a held lock";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.is_locked());
    }
    t.conn().rollback();
    other->rollback();
}

int referrers(db::Connection& c) { return count(c, "SELECT count(*) FROM referrer"); }

TEST(UnitOfWork, TheOutermostBeginsAndCommits) {
    TempDb t;
    auto& c = t.conn();
    {
        db::UnitOfWork unit(c);
        EXPECT_TRUE(unit.is_outermost());
        EXPECT_TRUE(c.in_transaction());
        c.exec("INSERT INTO referrer(name) VALUES('a')");
        EXPECT_EQ(referrers(*t.reopen()), 0);
        unit.commit();
    }
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(referrers(*t.reopen()), 1);
    // Ending without commit, by an exception or not, rolls back.
    test::expect_throws_unchanged<std::runtime_error>(t, [&] {
        db::UnitOfWork unit(c);
        c.exec("INSERT INTO referrer(name) VALUES('gone')");
        throw std::runtime_error("boom");
    });
    test::expect_unchanged(t, [&] {
        db::UnitOfWork unit(c);
        c.exec("INSERT INTO referrer(name) VALUES('gone')");
    });
    test::expect_unchanged(t, [&] {
        db::UnitOfWork unit(c);
        c.exec("INSERT INTO referrer(name) VALUES('gone')");
        unit.rollback();
        EXPECT_FALSE(c.in_transaction());
    });
}

// An immediate unit holds the write lock before it has read or written anything, so no other
// connection commits between its reads and its writes; a deferred one leaves the file open.
TEST(UnitOfWork, AnImmediateUnitHoldsTheWriteLockFromItsStart) {
    TempDb t;
    auto other = t.reopen();
    sqlite3_busy_timeout(other->handle(), 0);  // a lock held is an answer at once, not a wait
    {
        db::UnitOfWork unit(t.conn());
        other->exec("INSERT INTO referrer(name) VALUES('between')");
        other->commit();
    }
    {
        db::UnitOfWork unit(t.conn(), db::UnitOfWork::Begin::Immediate);
        EXPECT_TRUE(unit.is_outermost());
        try {
            other->exec("INSERT INTO referrer(name) VALUES('refused')");
            ADD_FAILURE() << "another connection wrote inside an immediate unit";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.is_locked()) << e.what();
        }
        t.conn().exec("INSERT INTO referrer(name) VALUES('mine')");
        unit.commit();
    }
    EXPECT_EQ(referrers(*t.reopen()), 2);
    // Inside an enclosing unit it is a savepoint like any other.
    db::UnitOfWork outer(t.conn());
    db::UnitOfWork inner(t.conn(), db::UnitOfWork::Begin::Immediate);
    EXPECT_FALSE(inner.is_outermost());
}

TEST(UnitOfWork, AnInnerUnitJoinsTheOuterAndFailsAlone) {
    TempDb t;
    auto& c = t.conn();
    {
        db::UnitOfWork outer(c);
        c.exec("INSERT INTO referrer(name) VALUES('outer')");
        {
            db::UnitOfWork inner(c);
            EXPECT_FALSE(inner.is_outermost());
            c.exec("INSERT INTO referrer(name) VALUES('inner')");
            inner.commit();  // releases only
        }
        EXPECT_TRUE(c.in_transaction());
        EXPECT_EQ(referrers(*t.reopen()), 0);
        try {
            db::UnitOfWork failing(c);
            c.exec("INSERT INTO referrer(name) VALUES('failed')");
            {
                db::UnitOfWork deeper(c);
                c.exec("INSERT INTO referrer(name) VALUES('deeper')");
                deeper.commit();
            }
            throw std::runtime_error("boom");
        } catch (const std::runtime_error&) {
        }
        // Only the failed unit's work went, the deeper unit's with it.
        EXPECT_EQ(referrers(c), 2);
        outer.commit();
    }
    EXPECT_EQ(referrers(*t.reopen()), 2);

    // The outer unit's failure takes the inner's committed work with it.
    test::expect_throws_unchanged<std::runtime_error>(t, [&] {
        db::UnitOfWork outer(c);
        {
            db::UnitOfWork inner(c);
            c.exec("INSERT INTO referrer(name) VALUES('inner')");
            inner.commit();
        }
        throw std::runtime_error("boom");
    });
}

// A unit inside a transaction the caller has pending is a savepoint of it: it neither
// commits nor rolls back the caller's work.
TEST(UnitOfWork, InsideAPendingTransactionItIsASavepoint) {
    TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO referrer(name) VALUES('pending')");
    {
        db::UnitOfWork unit(c);
        EXPECT_FALSE(unit.is_outermost());
        c.exec("INSERT INTO referrer(name) VALUES('unit')");
        unit.commit();
    }
    EXPECT_TRUE(c.in_transaction());
    EXPECT_EQ(referrers(*t.reopen()), 0);
    {
        db::UnitOfWork unit(c);
        c.exec("INSERT INTO referrer(name) VALUES('dropped')");
    }
    EXPECT_EQ(referrers(c), 2);
    c.rollback();
    EXPECT_EQ(referrers(c), 0);
}

TEST(UnitOfWork, TheConnectionsOwnEndsAreRefusedInsideAUnit) {
    TempDb t;
    auto& c = t.conn();
    test::expect_throws_unchanged<std::logic_error>(t, [&] {
        db::UnitOfWork unit(c);
        c.exec("INSERT INTO referrer(name) VALUES('x')");
        c.commit();
    });
    test::expect_throws_unchanged<std::logic_error>(t, [&] {
        db::UnitOfWork unit(c);
        c.rollback();
    });
    test::expect_throws_unchanged<std::logic_error>(t, [&] {
        db::UnitOfWork unit(c);
        c.exec_script("INSERT INTO referrer(name) VALUES('x');");
    });
    c.commit();  // outside a unit, as before
}

// A failed COMMIT leaves the unit open, so that leaving its scope rolls the work back.
TEST(UnitOfWork, AFailedCommitRollsBack) {
    TempDb t;
    auto& c = t.conn();
    test::FailAt failure(c, "COMMIT");
    test::expect_throws_unchanged<test::InjectedFailure>(t, [&] {
        db::UnitOfWork unit(c);
        c.exec("INSERT INTO referrer(name) VALUES('x')");
        unit.commit();
    });
}

// A file from before most columns existed: the base tables as they once were.
TEST(Migrate, FixesOlderDatabases) {
    QTemporaryDir dir;
    QString path = dir.filePath("legacy.db");
    {
        auto c = db::connect(path);
        c->exec_script(
            "CREATE TABLE person (id INTEGER PRIMARY KEY, name TEXT, stage TEXT, pipeline_status TEXT, "
            " product_id INTEGER, created_at TEXT DEFAULT (datetime('now')));"
            "CREATE TABLE product (id INTEGER PRIMARY KEY, code TEXT, name TEXT, strength_mg REAL, active INTEGER);"
            "CREATE TABLE inventory_event (id INTEGER PRIMARY KEY, event_date TEXT, product_id INTEGER, "
            " movement_type TEXT, person_id INTEGER, qty_in REAL DEFAULT 0, qty_out REAL DEFAULT 0, "
            " qty_reserved REAL DEFAULT 0, qty_released REAL DEFAULT 0, status TEXT, notes TEXT);"
            "CREATE TABLE pipeline_event (id INTEGER PRIMARY KEY, person_id INTEGER, "
            " event_date TEXT DEFAULT (datetime('now')), from_stage TEXT, to_stage TEXT, from_status TEXT, "
            " to_status TEXT, note TEXT);"
            "CREATE TABLE setting (key TEXT PRIMARY KEY, value TEXT, label TEXT);"
            "CREATE TABLE goal (id INTEGER PRIMARY KEY, metric TEXT, period TEXT, target REAL, note TEXT);"
            "CREATE TABLE referrer (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO product(code, name, strength_mg) VALUES ('TR60','T',10), ('AB5','A',0), ('CD1','C',NULL);"
            "INSERT INTO person(name, stage, created_at) VALUES ('moved','active','2025-03-01 10:00:00'),"
            " ('never logged','paused','2025-04-02 09:00:00'), ('prospect','prospect','2025-05-01 00:00:00');"
            "INSERT INTO pipeline_event(person_id, event_date, to_stage) VALUES (1,'2025-03-10 12:00:00','active'),"
            " (1,'2025-03-05 08:00:00','active'), (1,'2025-02-01 08:00:00','paused');"
            "INSERT INTO inventory_event(event_date, product_id, movement_type, qty_in, notes) VALUES"
            " ('2025-01-01',1,'restock',10,'order #12'), ('2025-01-01',1,'restock',10,'Order # 7 '),"
            " ('2025-01-01',1,'restock',10,'order #12 late'), ('2025-01-01',1,'restock',10,'order #'),"
            " ('2025-01-01',1,'adjustment_in',10,'order #3');"
            "INSERT INTO setting(key, value, label) VALUES ('ship_cost_per_order','120','old');");
    }
    auto c = db::connect(path);
    db::migrate(*c);

    auto tier = [&](const char* code) { return count(*c, "SELECT tier FROM product WHERE code = ?", {code}); };
    EXPECT_EQ(tier("TR60"), 1);
    EXPECT_EQ(tier("AB5"), 2);
    c->exec("UPDATE product SET tier = 3 WHERE code = 'TR60'");
    c->commit();

    auto strength = c->query("SELECT strength_value, strength_unit FROM product ORDER BY id");
    EXPECT_EQ(strength[0].real("strength_value"), 10.0);
    EXPECT_EQ(strength[0].text("strength_unit"), "mg");
    EXPECT_TRUE(strength[1].is_null("strength_value"));
    EXPECT_TRUE(strength[2].is_null("strength_unit"));

    auto act = c->query("SELECT activated_date FROM person ORDER BY id");
    EXPECT_EQ(act[0].text("activated_date"), "2025-03-05");
    EXPECT_EQ(act[1].text("activated_date"), "2025-04-02");
    EXPECT_TRUE(act[2].is_null("activated_date"));

    auto links = c->query("SELECT order_id FROM inventory_event ORDER BY id");
    EXPECT_EQ(links[0].opt_integer("order_id"), 12);
    EXPECT_EQ(links[1].opt_integer("order_id"), 7);
    EXPECT_TRUE(links[2].is_null("order_id"));
    EXPECT_TRUE(links[3].is_null("order_id"));
    EXPECT_TRUE(links[4].is_null("order_id"));

    EXPECT_EQ(settings::get_text(*c, "ship_cost_per_order"), "120");
    EXPECT_EQ(settings::get_text(*c, "reorder_lead_days"), "14");

    // Every table and index of the later steps, and every column they add, is there now.
    static const QRegularExpression created(QStringLiteral("^CREATE (?:UNIQUE )?(TABLE|INDEX) IF NOT EXISTS (\\w+)"));
    for (const QString& stmt : db::EXTRA_TABLES) {
        const auto m = created.match(stmt);
        ASSERT_TRUE(m.hasMatch()) << stmt.toStdString();
        EXPECT_EQ(count(*c, "SELECT count(*) FROM sqlite_master WHERE type = lower(?) AND name = ?",
                        {m.captured(1), m.captured(2)}),
                  1)
            << m.captured(2).toStdString();
    }
    for (const auto& [table, columns] : {std::pair{"person", &db::PERSON_COLUMNS},
                                         std::pair{"purchase_order", &db::PURCHASE_ORDER_COLUMNS}}) {
        const auto have = db::table_columns(*c, table);
        for (const auto& column : *columns)
            EXPECT_NE(std::find(have.begin(), have.end(), column.first), have.end())
                << table << "." << column.first.toStdString();
    }

    // Later starts leave the operator's tier and existing links alone.
    c->exec("UPDATE inventory_event SET order_id = 99 WHERE id = 1");
    c->commit();
    db::migrate(*c);
    EXPECT_EQ(tier("TR60"), 3);
    EXPECT_EQ(count(*c, "SELECT order_id FROM inventory_event WHERE id = 1"), 99);
}

TEST(Schema, AFileRunsOnlyTheStepsAboveItsVersionAndRecordsTheLatest) {
    TempDb t;
    auto& c = t.conn();
    EXPECT_EQ(db::schema_version(c), db::SCHEMA_VERSION);
    // A client made active with no activation day: only the step that fills activation days
    // in gives it one, and a file past that step does not run it again.
    struct Case {
        int version;
        bool step_runs;
    };
    for (const auto& [version, step_runs] :
         {Case{0, true}, Case{db::SCHEMA_VERSION - 1, false}, Case{db::SCHEMA_VERSION, false}}) {
        c.exec("DELETE FROM person");
        c.exec("INSERT INTO person(name, stage, created_at) VALUES ('a', 'active', '2025-03-01 10:00:00')");
        c.commit();
        c.exec("PRAGMA user_version = " + QString::number(version));
        db::migrate(c);
        EXPECT_EQ(db::schema_version(c), db::SCHEMA_VERSION) << version;
        EXPECT_EQ(c.scalar("SELECT activated_date FROM person")->as_text(),
                  step_runs ? std::optional<QString>("2025-03-01") : std::nullopt)
            << version;
    }
}

// A file from the version before the ledger's replay index and the books' link indexes gets
// them once, and the reads they are for use them.
TEST(Schema, AFileBeforeTheLedgerAndBookIndexesGetsThemAndItsReadsUseThem) {
    constexpr int BEFORE_THE_INDEXES = 10;
    TempDb t;
    auto& c = t.conn();
    for (const char* name : {"idx_inventory_event_replay", "idx_txn_order", "idx_txn_ext_ref", "idx_txn_kind"})
        c.exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(name)));
    c.exec("CREATE INDEX idx_inventory_event_date ON inventory_event(event_date)");
    c.exec("PRAGMA user_version = " + QString::number(BEFORE_THE_INDEXES));
    db::migrate(c);

    struct Read {
        QString sql;
        db::Params params;
        std::string uses;
    };
    for (const auto& [sql, params, uses] : {
             Read{"SELECT product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, borrowable, "
                  "due_date FROM inventory_event ORDER BY event_date, id",
                  {},
                  "SCAN inventory_event USING COVERING INDEX idx_inventory_event_replay"},
             Read{"SELECT id FROM finance_txn WHERE kind = 'purchase' AND order_id = ? ORDER BY id LIMIT 1",
                  {1},
                  "USING COVERING INDEX idx_txn_order (order_id=? AND kind=?)"},
             Read{"SELECT * FROM finance_txn WHERE ext_ref = ? ORDER BY id", {"A-1"}, "USING INDEX idx_txn_ext_ref (ext_ref=?)"},
             Read{"SELECT kind, category, TOTAL(amount_usd) AS amount FROM finance_txn WHERE 1 = 1 GROUP BY kind, category",
                  {},
                  "SCAN finance_txn USING COVERING INDEX idx_txn_kind"},
         }) {
        std::string details;
        for (const db::Row& r : c.query("EXPLAIN QUERY PLAN " + sql, params))
            details += r.text("detail").toStdString() + "\n";
        EXPECT_NE(details.find(uses), std::string::npos) << sql.toStdString() << "\n" << details;
        EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << sql.toStdString() << "\n" << details;
    }
    EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_inventory_event_date'"), 0);
    test::expect_unchanged(t, [&] { db::migrate(c); });
}

// A file from before the deliveries' index gets it once; the demand's reads of every client's
// deliveries and of one client's read only the index, and the first sorts no more than the
// vials of one client's product on one day.
TEST(Schema, AFileBeforeTheDeliveryIndexGetsItAndTheDemandReadsUseIt) {
    constexpr int BEFORE_THE_INDEX = 12;
    TempDb t;
    auto& c = t.conn();
    c.exec("DROP INDEX idx_inventory_event_delivery");
    c.exec("PRAGMA user_version = " + QString::number(BEFORE_THE_INDEX));
    db::migrate(c);
    EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_inventory_event_delivery'"), 1);

    const QString live = "SELECT person_id, product_id, event_date, COALESCE(qty_out, 0) FROM inventory_event "
                         "WHERE movement_type = 'deliver_use' AND event_date IS NOT NULL AND event_date <> '' ";
    struct Read {
        QString sql;
        db::Params params;
        std::string uses;
    };
    for (const auto& [sql, params, uses] : {
             Read{live + "ORDER BY 1, 2, 3, 4", {}, "SCAN inventory_event USING COVERING INDEX idx_inventory_event_delivery"},
             Read{live + "AND person_id = ? AND product_id = ? ORDER BY 3, 4",
                  {1, 2},
                  "SEARCH inventory_event USING COVERING INDEX idx_inventory_event_delivery (person_id=? AND product_id=?"},
         }) {
        std::string details;
        for (const db::Row& r : c.query("EXPLAIN QUERY PLAN " + sql, params))
            details += r.text("detail").toStdString() + "\n";
        EXPECT_NE(details.find(uses), std::string::npos) << sql.toStdString() << "\n" << details;
        EXPECT_EQ(details.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos) << sql.toStdString() << "\n" << details;
    }
    test::expect_unchanged(t, [&] { db::migrate(c); });
}

TEST(Schema, AFileOfAnUnknownVersionIsRefusedAndLeftAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath("newer.db");
    for (const int version : {db::SCHEMA_VERSION + 1, -1}) {
        {
            auto c = db::connect(path);
            if (db::schema_version(*c) == 0) {
                db::init_db(*c);
                db::migrate(*c);
            }
            c->exec("PRAGMA user_version = " + QString::number(version));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        {
            auto c = db::connect(path);
            try {
                db::migrate(*c);
                ADD_FAILURE() << "a file of version " << version << " was migrated";
            } catch (const db::SchemaVersionError& e) {
                // The same sentence a restore of such a file gives.
                EXPECT_EQ(QString::fromUtf8(e.what()), db::unreadable_format(version).value_or(QString()));
                EXPECT_NE(std::string(e.what()).find("Nothing was changed."), std::string::npos) << e.what();
            }
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << version;
        file.close();
        EXPECT_FALSE(QFile::exists(path + "-journal"));
    }
}

TEST(Schema, AFileWhoseTablesLackTheKeysReferredToIsRefusedWithASentence) {
    QTemporaryDir dir;
    const QString path = dir.filePath("foreign.db");
    {
        auto c = db::connect(path);
        db::init_db(*c);
        // Changed by another program: the product table made again without its primary key,
        // in a file that records no version, so that every step runs over it.
        c->exec_script("PRAGMA foreign_keys = OFF; PRAGMA legacy_alter_table = ON;"
                       "INSERT INTO product(code, name) VALUES ('TR60', 'T');"
                       "ALTER TABLE product RENAME TO product_before;"
                       "CREATE TABLE product AS SELECT * FROM product_before;"
                       "DROP TABLE product_before; PRAGMA user_version = 0;");
    }
    auto c = db::connect(path);
    try {
        db::migrate(*c);
        ADD_FAILURE() << "a file whose product table has no key was migrated";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("This data file's tables do not carry the keys this version of Copperwynde relies on "
                             "(foreign key mismatch - ",
                             0),
                  0u)
            << what;
        EXPECT_EQ(what.find("(in: "), std::string::npos) << what;
    }
    EXPECT_EQ(c->scalar("SELECT name FROM product WHERE code = 'TR60'")->as_text(), "T");
}

TEST(Schema, ConstraintsOfTheTables) {
    TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO person(name, external_ref) VALUES ('a', 'X1'), ('b', NULL), ('c', NULL)");
    EXPECT_THROW(c.exec("INSERT INTO person(name, external_ref) VALUES ('d', 'X1')"), db::Error);
    c.exec("INSERT INTO product(code) VALUES ('P')");
    c.exec("INSERT INTO demand_plan(product_id, name, is_default) VALUES (1, 'a', 1)");
    EXPECT_THROW(c.exec("INSERT INTO demand_plan(product_id, name, is_default) VALUES (1, 'b', 1)"), db::Error);
    EXPECT_THROW(c.exec("INSERT INTO demand_plan(product_id, name) VALUES (1, 'a')"), db::Error);
    c.exec("INSERT INTO demand_phase(plan_id, phase_order, phase_type, duration_days) VALUES (1, 1, 'run', 30)");
    c.exec("DELETE FROM demand_plan WHERE id = 1");
    EXPECT_EQ(count(c, "SELECT count(*) FROM demand_phase"), 0);
    c.exec("INSERT INTO document(kind) VALUES ('invoice')");
    c.exec("INSERT INTO document_line(document_id) VALUES (1)");
    EXPECT_EQ(count(c, "SELECT status = 'draft' FROM document"), 1);
    c.exec("DELETE FROM document");
    EXPECT_EQ(count(c, "SELECT count(*) FROM document_line"), 0);
    c.exec("INSERT INTO forecast_snapshot(month) VALUES ('2026-01')");
    EXPECT_THROW(c.exec("INSERT INTO forecast_snapshot(month) VALUES ('2026-01')"), db::Error);
    c.exec("INSERT INTO dose_template(name) VALUES ('L')");
    c.exec("INSERT INTO dose_step(template_id, week_start, weekly_dose_mg) VALUES (1, 1, 2)");
    EXPECT_THROW(c.exec("DELETE FROM dose_template"), db::Error);
    c.rollback();
}


// Every table but the counts' own has its row of counts and a trigger per kind of write, on a
// new file, on a file migrated from before the counts, and for a table a later step adds.
void expect_every_table_counted(db::Connection& c, const std::string& where) {
    const auto tables = c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'table_change' "
                                "AND name NOT LIKE 'sqlite%'");
    EXPECT_GE(tables.size(), 33u) << where;
    for (const db::Row& t : tables) {
        const QString name = t.text("name");
        EXPECT_EQ(count(c, "SELECT count(*) FROM table_change WHERE name = ?", {name}), 1) << name.toStdString() << where;
        for (const char* kind : {"INSERT", "UPDATE", "DELETE"})
            EXPECT_EQ(count(c,
                            "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                            "AND sql LIKE '%AFTER ' || ? || ' ON %' AND sql LIKE '%changes = changes + 1%'",
                            {name, QString(kind)}),
                      1)
                << name.toStdString() << " " << kind << where;
    }
}

TEST(Schema, EveryTableCountsItsChangesAndATableALaterStepAddsDoesToo) {
    TempDb t;
    auto& c = t.conn();
    expect_every_table_counted(c, " (new file)");

    // A file from before the counts.
    c.exec("DROP TABLE table_change");
    for (const db::Row& r : c.query("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
        c.exec("DROP TRIGGER \"" + r.text("name") + "\"");
    c.exec("PRAGMA user_version = 13");
    db::migrate(c);
    expect_every_table_counted(c, " (migrated)");

    // A table that a step after the counts' made (here by hand, then the last step run again).
    c.exec("CREATE TABLE later_feature (id INTEGER PRIMARY KEY, note TEXT)");
    c.exec("PRAGMA user_version = " + QString::number(db::SCHEMA_VERSION - 1));
    db::migrate(c);
    expect_every_table_counted(c, " (a later table)");
    test::expect_unchanged(t, [&] { db::migrate(c); });
}

TEST(Schema, TheCountsMoveWithEveryRowWrittenAndRollBackWithThem) {
    TempDb t;
    auto& c = t.conn();
    const auto changes = [&](const char* table) {
        return count(c, "SELECT changes FROM table_change WHERE name = ?", {QString(table)});
    };
    const int product = changes("product"), person = changes("person");
    c.exec("INSERT INTO product(code, name) VALUES ('A', 'A'), ('B', 'B')");
    c.exec("UPDATE product SET name = 'C'");
    c.exec("DELETE FROM product WHERE code = 'A'");
    EXPECT_EQ(changes("product"), product + 5) << "two inserted, two updated, one deleted, seen before the commit";
    c.rollback();
    EXPECT_EQ(changes("product"), product);
    // An upsert's update and a cascade's deletes count too.
    c.exec("INSERT INTO setting(key, value) VALUES ('k', '1') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    const int setting = changes("setting");
    c.exec("INSERT INTO setting(key, value) VALUES ('k', '2') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    EXPECT_EQ(changes("setting"), setting + 1);
    c.exec("INSERT INTO product(id, code, name) VALUES (9, 'P', 'P')");
    c.exec("INSERT INTO demand_plan(id, product_id, name) VALUES (1, 9, 'plan')");
    c.exec("INSERT INTO demand_phase(plan_id, phase_order, phase_type, duration_days) VALUES (1, 1, 'ramp', 30)");
    const int phase = changes("demand_phase");
    c.exec("DELETE FROM demand_plan WHERE id = 1");
    EXPECT_EQ(changes("demand_phase"), phase + 1);
    c.commit();
    EXPECT_EQ(changes("person"), person) << "a table nobody wrote";

    // An update that leaves every column as it was (a dialog saving what it showed) counts
    // nothing, so the file is as it was; one that changes any column, NULL included, counts.
    const int products = changes("product");
    c.exec("UPDATE product SET name = name, code = code");
    c.exec("UPDATE product SET id = 9 WHERE id = 9");
    EXPECT_EQ(changes("product"), products);
    c.exec("UPDATE product SET strength_mg = 5 WHERE id = 9");
    c.exec("UPDATE product SET strength_mg = NULL WHERE id = 9");
    EXPECT_EQ(changes("product"), products + 2);
    c.commit();
    // A column a later step adds is compared too.
    c.exec("ALTER TABLE product ADD COLUMN later_column TEXT");
    c.exec("PRAGMA user_version = " + QString::number(db::SCHEMA_VERSION - 1));
    db::migrate(c);
    c.exec("UPDATE product SET later_column = 'x' WHERE id = 9");
    EXPECT_EQ(changes("product"), products + 3);
    c.commit();
}

// A kept read answers from what it keeps after writes to tables it does not read, by this
// connection or another; a write to one it reads is read, pending or committed, and a rolled
// back one leaves the kept value standing.
TEST(KeepDerived, AKeptValueDependsOnTheTablesItNames) {
    TempDb t;
    auto& c = t.conn();
    auto other = t.reopen();
    static const char TAG = 0;
    int derives = 0;
    const auto products = [&] {
        return db::keep_derived(c, &TAG, {"product"}, std::monostate{}, [&] {
            ++derives;
            return count(c, "SELECT count(*) FROM product");
        });
    };
    EXPECT_EQ(products(), 0);
    EXPECT_EQ(test::statements_during(c, [&] { EXPECT_EQ(products(), 0); }), 0);

    other->exec("INSERT INTO setting(key, value) VALUES ('elsewhere', '1')");
    other->commit();
    c.exec("INSERT INTO person(name, stage) VALUES ('own', 'active')");
    c.commit();
    EXPECT_EQ(test::statements_during(c, [&] { EXPECT_EQ(products(), 0); }), 0) << "other tables written";
    EXPECT_EQ(derives, 1);

    other->exec("INSERT INTO product(code, name) VALUES ('A', 'A')");
    other->commit();
    EXPECT_EQ(products(), 1);
    EXPECT_EQ(derives, 2);

    // Pending: read with the write, not kept; undone: the kept value stands.
    c.exec("INSERT INTO product(code, name) VALUES ('B', 'B')");
    EXPECT_EQ(products(), 2);
    c.rollback();
    EXPECT_EQ(products(), 1);
    EXPECT_EQ(derives, 3);
    c.exec("INSERT INTO product(code, name) VALUES ('C', 'C')");
    EXPECT_EQ(products(), 2);
    c.commit();
    EXPECT_EQ(products(), 2);
    EXPECT_EQ(derives, 5) << "a value derived inside a transaction is not kept";
    EXPECT_EQ(products(), 2);
    EXPECT_EQ(derives, 5);

    // Counts read inside a transaction that is then rolled back are not taken for the file's.
    c.exec("INSERT INTO product(code, name) VALUES ('D', 'D')");
    EXPECT_EQ(products(), 3);
    c.rollback();
    other->exec("INSERT INTO product(code, name) VALUES ('E', 'E')");
    other->commit();
    EXPECT_EQ(products(), 3);
}

// A file that counts no changes (not migrated) keeps a value only while nothing is written.
TEST(KeepDerived, WithoutCountsAnyWriteReadsAgain) {
    QTemporaryDir dir;
    auto c = db::connect(dir.filePath("bare.db"));
    c->exec("CREATE TABLE a (x INTEGER)");
    c->exec("CREATE TABLE b (x INTEGER)");
    static const char TAG = 0;
    int derives = 0;
    const auto read = [&] { return db::keep_derived(*c, &TAG, {"a"}, std::monostate{}, [&] { return ++derives; }); };
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(read(), 1);
    c->exec("INSERT INTO b VALUES (1)");
    c->commit();
    EXPECT_EQ(read(), 2);
}

}  // namespace db_tests
