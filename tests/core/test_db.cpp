#include "app/core/db.h"
#include "app/core/schema.h"
#include "app/core/settings.h"
#include "support/temp_db.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <utility>

using namespace cw;
using cw::test::TempDb;

namespace {

int count(db::Connection& conn, const QString& sql, const db::Params& p = {}) {
    return static_cast<int>(conn.scalar(sql, p)->as_integer().value());
}

}  // namespace

TEST(Connection, NewDatabaseHasEveryTableIndexAndSeededSetting) {
    TempDb t;
    auto& c = t.conn();
    EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 33);
    const QStringList named{"idx_dosestep_template", "idx_orderline_order", "idx_supprod_supplier",
                            "idx_supprod_product", "idx_price_tier_offering", "idx_price_change_offering",
                            "idx_supcontact_supplier", "idx_coa_product", "idx_coa_supplier", "idx_coa_order",
                            "idx_stackitem_person", "idx_txn_date", "idx_btclot_date", "idx_btcdisp_date",
                            "idx_backfill_person", "idx_demandplan_product", "idx_demandplan_one_default",
                            "idx_demandphase_plan", "idx_docline_doc", "idx_person_external_ref"};
    for (const auto& name : named)
        EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name = ?", {name}), 1) << name.toStdString();
    // Beyond those, only the ledger's replay index.
    EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'"), 21);
    EXPECT_EQ(count(c, "SELECT count(*) FROM setting"), static_cast<int>(settings::DEFAULT_SETTINGS.size()));
    // Nothing but settings in a new file.
    EXPECT_EQ(count(c, "SELECT count(*) FROM person"), 0);
}

TEST(Connection, SecondMigrateChangesNothing) {
    TempDb t;
    QString before = test::dump(t.conn());
    QString schema_before;
    for (auto& r : t.conn().query("SELECT sql FROM sqlite_master ORDER BY name")) schema_before += r.text_or_empty("sql");
    db::migrate(t.conn());
    QString schema_after;
    for (auto& r : t.conn().query("SELECT sql FROM sqlite_master ORDER BY name")) schema_after += r.text_or_empty("sql");
    EXPECT_EQ(before, test::dump(t.conn()));
    EXPECT_EQ(schema_before, schema_after);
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
    // A failed statement rolls nothing back by itself.
    c.exec("INSERT INTO referrer(name) VALUES('y')");
    EXPECT_THROW(c.exec("INSERT INTO referrer(id, name) VALUES(1, 'dup')"), db::Error);
    EXPECT_TRUE(c.in_transaction());
    c.rollback();
    EXPECT_EQ(count(c, "SELECT count(*) FROM referrer"), 1);
    // Lower-case keywords and leading comments still begin a transaction.
    c.exec("  -- note\n update referrer set name = 'z'");
    EXPECT_TRUE(c.in_transaction());
    c.rollback();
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

TEST(Savepoint, RollsBackWhenAnExceptionLeavesTheScope) {
    TempDb t;
    auto& c = t.conn();
    c.exec("INSERT INTO referrer(name) VALUES('kept')");
    c.commit();
    try {
        db::Savepoint sp(c, "unit");
        c.exec("INSERT INTO referrer(name) VALUES('gone')");
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(c.in_transaction());  // the outermost savepoint began and ended the transaction
    EXPECT_EQ(count(c, "SELECT count(*) FROM referrer"), 1);
    {
        db::Savepoint sp(c, "unit");
        c.exec("INSERT INTO referrer(name) VALUES('added')");
        sp.release();
    }
    EXPECT_EQ(count(*t.reopen(), "SELECT count(*) FROM referrer"), 2);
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

// ---------------------------------------------------------------- settings

TEST(Settings, ReadsKeepTheStoreRules) {
    TempDb t;
    auto& c = t.conn();
    using settings::Cast;
    EXPECT_EQ(settings::get_setting(c, "missing", 7), QVariant(7));
    c.exec("INSERT INTO setting(key, value) VALUES ('nullkey', NULL)");
    c.commit();
    EXPECT_EQ(settings::get_setting(c, "nullkey", "d", Cast::Integer), QVariant("d"));
    settings::set_setting(c, "dosing_safe", 1);
    EXPECT_EQ(settings::get_setting(c, "dosing_safe", 0, Cast::Integer), QVariant(1LL));
    settings::set_setting(c, "dosing_safe", 0);
    EXPECT_EQ(settings::get_setting(c, "dosing_safe", 0, Cast::Integer), QVariant(0LL));
    settings::set_setting(c, "rate", 90.0);
    EXPECT_EQ(settings::get_text(c, "rate"), "90.0");
    EXPECT_EQ(settings::get_setting(c, "rate"), QVariant(90.0));
    EXPECT_EQ(settings::get_setting(c, "rate", {}, Cast::Integer), QVariant("90.0"));
    EXPECT_EQ(settings::get_setting(c, "partner_commission_low", {}, Cast::Integer), QVariant("0.15"));
    // A seeded empty text is a stored value, under any cast.
    EXPECT_EQ(settings::get_setting(c, "shipto_name", 5), QVariant(""));
    EXPECT_EQ(settings::get_real(c, "shipto_name", 5.0), 5.0);
    settings::set_setting(c, "spaced", " 14 ");
    EXPECT_EQ(settings::get_setting(c, "spaced", {}, Cast::Integer), QVariant(14LL));
    settings::set_setting(c, "comma", "1,5");
    EXPECT_EQ(settings::get_setting(c, "comma"), QVariant("1,5"));  // never read in a local format
    settings::set_setting(c, "flag", true);
    EXPECT_EQ(settings::get_text(c, "flag"), "1");
}

TEST(Settings, RealTextIsShortestRoundTripWithAFraction) {
    struct Case { double v; const char* text; };
    for (auto [v, text] : {Case{90.0, "90.0"}, Case{0.15, "0.15"}, Case{0.1 + 0.2, "0.30000000000000004"},
                           Case{-3.0, "-3.0"}, Case{1e22, "1e+22"}}) {
        EXPECT_EQ(settings::real_text(v), QString(text)) << v;
    }
}

TEST(Settings, SeedingNeverOverwritesAndLabelsStay) {
    TempDb t;
    auto& c = t.conn();
    settings::set_setting(c, "ship_cost_per_order", 120);
    settings::set_setting(c, "brand_new", "x");
    db::migrate(c);
    EXPECT_EQ(settings::get_text(c, "ship_cost_per_order"), "120");
    EXPECT_EQ(c.scalar("SELECT label FROM setting WHERE key='ship_cost_per_order'")->as_text(),
              "Shipping cost per supplier order (USD)");
    EXPECT_TRUE(c.scalar("SELECT label FROM setting WHERE key='brand_new'")->is_null());
    c.exec("DELETE FROM setting WHERE key = 'ship_cost_per_order'");
    c.commit();
    db::migrate(c);
    EXPECT_EQ(settings::get_text(c, "ship_cost_per_order"), "90");
    EXPECT_EQ(settings::get_text(c, "label_purity"), QString::fromUtf8("\u2265 99%"));
}
