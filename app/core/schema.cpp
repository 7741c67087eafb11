#include "app/core/schema.h"

#include "app/core/settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <iterator>

static void init_engine_resources() { Q_INIT_RESOURCE(resources); }

namespace cw::db {

#define STAMP "TEXT DEFAULT (datetime('now'))"

// The tables and indexes beyond the base script, created when missing, in dependency order.
const std::vector<QString> EXTRA_TABLES = {
    "CREATE TABLE IF NOT EXISTS label_print (id INTEGER PRIMARY KEY, printed_at TEXT NOT NULL, "
    "product_id INTEGER, lot_event_id INTEGER, batch TEXT, copies REAL, target TEXT)",
    "CREATE TABLE IF NOT EXISTS dose_template (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, notes TEXT)",
    "CREATE TABLE IF NOT EXISTS dose_step (id INTEGER PRIMARY KEY, "
    "template_id INTEGER NOT NULL REFERENCES dose_template(id), week_start INTEGER NOT NULL, "
    "weekly_dose_mg REAL NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_dosestep_template ON dose_step(template_id)",
    "CREATE TABLE IF NOT EXISTS purchase_order (id INTEGER PRIMARY KEY, channel TEXT, "
    "status TEXT DEFAULT 'Draft', ordered_date TEXT, delivered_date TEXT, shipping_cost REAL DEFAULT 0, "
    "payment_ref TEXT, notes TEXT, created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS order_line (id INTEGER PRIMARY KEY, "
    "order_id INTEGER NOT NULL REFERENCES purchase_order(id), product_id INTEGER REFERENCES product(id), "
    "qty_kits REAL DEFAULT 0, vials_per_kit INTEGER DEFAULT 10, unit_cost REAL DEFAULT 0, "
    "line_total REAL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_orderline_order ON order_line(order_id)",
    "CREATE TABLE IF NOT EXISTS supplier (id INTEGER PRIMARY KEY, name TEXT NOT NULL, handle TEXT, "
    "default_lead_days INTEGER, ship_cost REAL, payment_note TEXT, active INTEGER DEFAULT 1, notes TEXT, "
    "created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS supplier_product (id INTEGER PRIMARY KEY, "
    "supplier_id INTEGER NOT NULL REFERENCES supplier(id), product_id INTEGER NOT NULL REFERENCES product(id), "
    "their_code TEXT, cost_per_vial REAL DEFAULT 0, cost_half_kit REAL DEFAULT 0, cost_full_kit REAL DEFAULT 0, "
    "kit_size INTEGER DEFAULT 10, min_kits REAL DEFAULT 0, purity TEXT, lead_days INTEGER, "
    "preferred INTEGER DEFAULT 0, channel TEXT, active INTEGER DEFAULT 1, notes TEXT, created_at " STAMP ")",
    "CREATE INDEX IF NOT EXISTS idx_supprod_supplier ON supplier_product(supplier_id)",
    "CREATE INDEX IF NOT EXISTS idx_supprod_product ON supplier_product(product_id)",
    "CREATE TABLE IF NOT EXISTS supplier_price_tier (id INTEGER PRIMARY KEY, "
    "offering_id INTEGER NOT NULL REFERENCES supplier_product(id), min_kits REAL NOT NULL, "
    "cost_per_kit REAL NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_price_tier_offering ON supplier_price_tier(offering_id)",
    "CREATE TABLE IF NOT EXISTS supplier_price_change (id INTEGER PRIMARY KEY, "
    "offering_id INTEGER NOT NULL REFERENCES supplier_product(id), prev_cost REAL, new_cost REAL, "
    "changed_at " STAMP ")",
    "CREATE INDEX IF NOT EXISTS idx_price_change_offering ON supplier_price_change(offering_id)",
    "CREATE TABLE IF NOT EXISTS supplier_contact (id INTEGER PRIMARY KEY, "
    "supplier_id INTEGER NOT NULL REFERENCES supplier(id), platform TEXT, value TEXT, label TEXT, "
    "is_primary INTEGER DEFAULT 0, sort INTEGER DEFAULT 0, notes TEXT, created_at " STAMP ")",
    "CREATE INDEX IF NOT EXISTS idx_supcontact_supplier ON supplier_contact(supplier_id)",
    "CREATE TABLE IF NOT EXISTS coa (id INTEGER PRIMARY KEY, product_id INTEGER REFERENCES product(id), "
    "supplier_id INTEGER REFERENCES supplier(id), order_id INTEGER REFERENCES purchase_order(id), "
    "batch_lot TEXT, test_date TEXT, purity TEXT, lab TEXT, result TEXT, doc_url TEXT, doc_path TEXT, "
    "notes TEXT, active INTEGER DEFAULT 1, created_at " STAMP ")",
    "CREATE INDEX IF NOT EXISTS idx_coa_product ON coa(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_coa_supplier ON coa(supplier_id)",
    "CREATE INDEX IF NOT EXISTS idx_coa_order ON coa(order_id)",
    "CREATE TABLE IF NOT EXISTS stack_item (id INTEGER PRIMARY KEY, "
    "person_id INTEGER NOT NULL REFERENCES person(id), product_id INTEGER REFERENCES product(id), "
    "weekly_dose_mg REAL, kit_tier TEXT DEFAULT 'Unit', current_vials REAL DEFAULT 0, last_opened_date TEXT, "
    "dose_template_id INTEGER REFERENCES dose_template(id), titration_start_date TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_stackitem_person ON stack_item(person_id)",
    "CREATE TABLE IF NOT EXISTS finance_txn (id INTEGER PRIMARY KEY, txn_date TEXT NOT NULL, "
    "kind TEXT NOT NULL, amount_usd REAL NOT NULL, method TEXT, btc_amount REAL, "
    "person_id INTEGER REFERENCES person(id), order_id INTEGER REFERENCES purchase_order(id), "
    "event_id INTEGER REFERENCES inventory_event(id), category TEXT, notes TEXT, created_at " STAMP ", "
    "ext_ref TEXT, doc_path TEXT, supply_id INTEGER)",
    "CREATE INDEX IF NOT EXISTS idx_txn_date ON finance_txn(txn_date)",
    "CREATE TABLE IF NOT EXISTS btc_lot (id INTEGER PRIMARY KEY, acquired_date TEXT NOT NULL, "
    "btc_amount REAL NOT NULL, usd_cost REAL NOT NULL, source TEXT, txn_id INTEGER REFERENCES finance_txn(id), "
    "notes TEXT, created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS btc_disposal (id INTEGER PRIMARY KEY, disposed_date TEXT NOT NULL, "
    "btc_amount REAL NOT NULL, usd_proceeds REAL NOT NULL, txn_id INTEGER REFERENCES finance_txn(id), "
    "notes TEXT, created_at " STAMP ")",
    "CREATE INDEX IF NOT EXISTS idx_btclot_date ON btc_lot(acquired_date)",
    "CREATE INDEX IF NOT EXISTS idx_btcdisp_date ON btc_disposal(disposed_date)",
    "CREATE TABLE IF NOT EXISTS group_buy (id INTEGER PRIMARY KEY, name TEXT, "
    "product_id INTEGER REFERENCES product(id), kit_threshold INTEGER, deadline TEXT, reward_note TEXT, "
    "channel TEXT, created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS local_promo (id INTEGER PRIMARY KEY, title TEXT NOT NULL, body TEXT, "
    "product_id INTEGER REFERENCES product(id), discount_pct REAL, starts TEXT, ends TEXT, "
    "active INTEGER DEFAULT 1, created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS client_backfill (id INTEGER PRIMARY KEY, "
    "person_id INTEGER NOT NULL REFERENCES person(id), product_id INTEGER REFERENCES product(id), "
    "delivered_date TEXT NOT NULL, vials REAL NOT NULL, notes TEXT, created_at " STAMP ")",
    "CREATE INDEX IF NOT EXISTS idx_backfill_person ON client_backfill(person_id)",
    "CREATE TABLE IF NOT EXISTS demand_plan (id INTEGER PRIMARY KEY, "
    "product_id INTEGER NOT NULL REFERENCES product(id), name TEXT NOT NULL, "
    "repeat_plan INTEGER NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0, notes TEXT, "
    "created_at " STAMP ", updated_at " STAMP ", UNIQUE(product_id, name))",
    "CREATE INDEX IF NOT EXISTS idx_demandplan_product ON demand_plan(product_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_demandplan_one_default ON demand_plan(product_id) WHERE is_default=1",
    "CREATE TABLE IF NOT EXISTS demand_phase (id INTEGER PRIMARY KEY, "
    "plan_id INTEGER NOT NULL REFERENCES demand_plan(id) ON DELETE CASCADE, phase_order INTEGER NOT NULL, "
    "phase_type TEXT NOT NULL, duration_days INTEGER NOT NULL, "
    "planned_vials_per_30_days REAL NOT NULL DEFAULT 0, planned_units_per_30_days REAL, "
    "units_per_vial REAL, notes TEXT, UNIQUE(plan_id, phase_order))",
    "CREATE INDEX IF NOT EXISTS idx_demandphase_plan ON demand_phase(plan_id)",
    "CREATE TABLE IF NOT EXISTS form_1099k (id INTEGER PRIMARY KEY, tax_year TEXT NOT NULL, "
    "processor TEXT NOT NULL, gross_reported REAL NOT NULL, notes TEXT, created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS supply (id INTEGER PRIMARY KEY, name TEXT NOT NULL, category TEXT, "
    "source TEXT, asin TEXT, url TEXT, unit TEXT, last_price REAL, qty_on_hand REAL, reorder_at REAL, "
    "notes TEXT, active INTEGER NOT NULL DEFAULT 1, created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS kit_component (id INTEGER PRIMARY KEY, item_kind TEXT NOT NULL, "
    "supply_id INTEGER REFERENCES supply(id), product_id INTEGER REFERENCES product(id), "
    "for_product_id INTEGER REFERENCES product(id), per_vial REAL DEFAULT 0, per_order REAL DEFAULT 0, "
    "per_dose REAL DEFAULT 0, dynamic TEXT, active INTEGER NOT NULL DEFAULT 1, notes TEXT, "
    "created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS forecast_snapshot (id INTEGER PRIMARY KEY, month TEXT UNIQUE NOT NULL, "
    "taken_at TEXT, active_count INTEGER, run_rate_revenue REAL, run_rate_net REAL)",
    "CREATE TABLE IF NOT EXISTS document (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, number TEXT, "
    "person_id INTEGER REFERENCES person(id), bill_to TEXT, ship_to TEXT, issued TEXT, due_or_valid TEXT, "
    "status TEXT NOT NULL DEFAULT 'draft', subtotal REAL DEFAULT 0, shipping REAL DEFAULT 0, "
    "tax REAL DEFAULT 0, total REAL DEFAULT 0, currency TEXT DEFAULT 'USD', notes TEXT, "
    "source_quote_id INTEGER, created_at " STAMP ")",
    "CREATE TABLE IF NOT EXISTS document_line (id INTEGER PRIMARY KEY, "
    "document_id INTEGER NOT NULL REFERENCES document(id) ON DELETE CASCADE, description TEXT, sku TEXT, "
    "qty REAL DEFAULT 1, unit_price REAL DEFAULT 0, amount REAL DEFAULT 0, sort INTEGER DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_docline_doc ON document_line(document_id)",
};

#undef STAMP

const ColumnList PERSON_COLUMNS = {
    {"external_ref", "TEXT"},
    {"street", "TEXT"},
    {"city", "TEXT"},
    {"state", "TEXT"},
    {"zip", "TEXT"},
    {"phone", "TEXT"},
    {"email", "TEXT"},
    {"household", "TEXT"},
    {"dose_template_id", "INTEGER"},
    {"titration_start_date", "TEXT"},
    {"referred_by_person_id", "INTEGER"},
    {"wholesale_tier", "INTEGER DEFAULT 0"},
    {"is_distributor", "INTEGER DEFAULT 0"},
    {"activated_date", "TEXT"},
    {"scan_code", "TEXT"},
    {"venmo", "TEXT"},
    {"preferred_channel", "TEXT"},
    {"last_contacted", "TEXT"},
};

const ColumnList PURCHASE_ORDER_COLUMNS = {
    {"sent_date", "TEXT"},
    {"wallet_address", "TEXT"},
    {"payment_hash", "TEXT"},
    {"paid_date", "TEXT"},
    {"expected_ship_date", "TEXT"},
    {"tracking_number", "TEXT"},
    {"payment_asset", "TEXT"},
    {"supplier_id", "INTEGER"},
};

std::unique_ptr<Connection> connect(const QString& path) { return std::make_unique<Connection>(path); }

QString schema_sql() {
    init_engine_resources();
    QFile f(QStringLiteral(":/app/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("the base schema script is missing from the build");
    return QString::fromUtf8(f.readAll());
}

void init_db(Connection& conn) {
    conn.exec_script(schema_sql());
    conn.commit();
    settings::seed_settings(conn);
}

std::vector<QString> table_columns(Connection& conn, const QString& table) {
    std::vector<QString> names;
    // Table names here come only from the program's own constants.
    for (const auto& row : conn.query("PRAGMA table_info(" + table + ")")) names.push_back(row.text("name"));
    return names;
}

void ensure_columns(Connection& conn, const QString& table, const ColumnList& columns) {
    auto existing = table_columns(conn, table);
    for (const auto& [name, decl] : columns) {
        if (std::find(existing.begin(), existing.end(), name) != existing.end()) continue;
        conn.exec("ALTER TABLE " + table + " ADD COLUMN " + name + " " + decl);
        existing.push_back(name);
    }
    conn.commit();
}

namespace {

bool has_column(Connection& conn, const QString& table, const QString& column) {
    auto cols = table_columns(conn, table);
    return std::find(cols.begin(), cols.end(), column) != cols.end();
}

void fix_order_links(Connection& conn) {
    static const QRegularExpression whole_number(QStringLiteral("^[0-9]+$"));
    struct Candidate {
        std::int64_t id;
        std::int64_t order_id;
    };
    std::vector<Candidate> found;
    for (const auto& row : conn.query("SELECT id, notes FROM inventory_event WHERE movement_type = 'restock' "
                                      "AND order_id IS NULL AND notes LIKE 'order #%'")) {
        QString notes = row.text("notes");
        QString rest = notes.mid(notes.indexOf('#') + 1).trimmed();
        if (!whole_number.match(rest).hasMatch()) continue;
        bool ok = false;
        qlonglong id = rest.toLongLong(&ok);
        if (ok) found.push_back({row.integer("id"), id});
    }
    for (const auto& c : found)
        conn.exec("UPDATE inventory_event SET order_id = ? WHERE id = ?", {c.order_id, c.id});
    conn.commit();
}

// SQL text of an identifier and of a string, for the names sqlite_master gives.
QString quoted(const QString& text, QChar quote) {
    QString doubled = text;
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

// Every table of the file but the counts' own gets its row in table_change and a trigger
// per kind of write that adds one to it for each row written (SQLite has row triggers only).
// An update that leaves every column as it was counts nothing: the data did not change, so no
// kept read goes stale and a save of what was shown leaves the file exactly as it was. Run by
// the step that made the counts and again after every later migration, so a table a later step
// adds counts its changes too, and the update trigger is made again to compare every column,
// one a later step adds included.
void count_changes_of_every_table(Connection& conn) {
    std::vector<QString> tables;
    for (const Row& r : conn.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'table_change' "
                                   "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"))
        tables.push_back(r.text("name"));
    for (const QString& table : tables) {
        conn.exec("INSERT OR IGNORE INTO table_change(name, changes) VALUES (?, 0)", {table});
        QStringList before, after;
        for (const Row& c : conn.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table})) {
            before << "OLD." + quoted(c.text("name"), '"');
            after << "NEW." + quoted(c.text("name"), '"');
        }
        const QString changed = QStringLiteral(" WHEN (%1) IS NOT (%2)").arg(before.join(", "), after.join(", "));
        conn.exec("DROP TRIGGER IF EXISTS " + quoted("count_update_" + table, '"'));
        for (const QString& kind : {QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete")})
            conn.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3%4 BEGIN "
                                     "UPDATE table_change SET changes = changes + 1 WHERE name = %5; END")
                          .arg(quoted("count_" + kind + "_" + table, '"'), kind.toUpper(), quoted(table, '"'),
                               kind == QLatin1String("update") ? changed : QString(), quoted(table, '\'')));
    }
    conn.commit();
}

// The migration's steps in the order they were added; a file records in `PRAGMA user_version`
// the number of the last step it has run, and each later start runs only the steps after it.
// Files written before the number was kept record 0 and run every step once: each of these
// first steps leaves a file that already has what it adds as it was. A new step goes at the end.
using Step = void (*)(Connection&);
const Step STEPS[] = {
    // 1. Tables and indexes later features added.
    [](Connection& conn) {
        for (const auto& stmt : EXTRA_TABLES) conn.exec(stmt);
        conn.commit();
    },
    // 2. Person columns added since the base script, and the one external reference per person.
    [](Connection& conn) {
        ensure_columns(conn, "person", PERSON_COLUMNS);
        conn.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_person_external_ref ON person(external_ref) "
                  "WHERE external_ref IS NOT NULL");
        conn.commit();
    },
    // 3. Purchase-order fulfilment columns, the offering's channel, strength in its own unit;
    // products recorded in milligrams only get their strength in its own unit.
    [](Connection& conn) {
        ensure_columns(conn, "purchase_order", PURCHASE_ORDER_COLUMNS);
        ensure_columns(conn, "supplier_product", {{"channel", "TEXT"}});
        ensure_columns(conn, "product", {{"strength_value", "REAL"}, {"strength_unit", "TEXT"}});
        conn.exec("UPDATE product SET strength_value = strength_mg, strength_unit = 'mg' "
                  "WHERE strength_unit IS NULL AND strength_mg > 0");
        conn.commit();
    },
    // 4. Links from a transaction to its delivery, document, invoice and supply; supply counts.
    [](Connection& conn) {
        ensure_columns(conn, "finance_txn",
                       {{"event_id", "INTEGER"}, {"ext_ref", "TEXT"}, {"doc_path", "TEXT"}, {"supply_id", "INTEGER"}});
        ensure_columns(conn, "supply", {{"qty_on_hand", "REAL"}, {"reorder_at", "REAL"}});
    },
    // 5. Activation dates for clients made before they were recorded.
    [](Connection& conn) {
        conn.exec(
            "UPDATE person SET activated_date = COALESCE("
            "(SELECT MIN(date(pe.event_date)) FROM pipeline_event pe "
            " WHERE pe.person_id = person.id AND pe.to_stage = 'active'), date(person.created_at)) "
            "WHERE activated_date IS NULL AND stage IN ('active', 'paused', 'archived')");
        conn.commit();
    },
    // 6. Product tier, set once when the column arrives; afterwards the operator's tiers stand.
    [](Connection& conn) {
        if (has_column(conn, "product", "tier")) return;
        conn.exec("ALTER TABLE product ADD COLUMN tier INTEGER DEFAULT 2");
        conn.exec("UPDATE product SET tier = 1 WHERE code = 'TR60'");
        conn.commit();
    },
    // 7. Product planning and label columns, demand units, the ledger's order and lot links.
    [](Connection& conn) {
        ensure_columns(conn, "product", {{"typical_vials_per_month", "REAL DEFAULT 0"}});
        ensure_columns(conn, "product", {{"shelf_life_days", "REAL"}});
        ensure_columns(conn, "product", {{"dose_template_id", "INTEGER"}});
        ensure_columns(conn, "demand_phase", {{"planned_units_per_30_days", "REAL"}, {"units_per_vial", "REAL"}});
        ensure_columns(conn, "product",
                       {{"label_descriptor", "TEXT"},
                        {"label_formula", "TEXT"},
                        {"label_mw", "TEXT"},
                        {"label_qr", "TEXT"},
                        {"label_volume", "TEXT"},
                        {"label_storage", "TEXT"}});
        ensure_columns(conn, "inventory_event",
                       {{"order_id", "INTEGER"}, {"batch_lot", "TEXT"}, {"source_supplier_id", "INTEGER"}});
    },
    // 8. The replay's date index for files made before the base script carried it, and one
    // product's rows in ledger order with the columns its lots and cost of goods read, so that
    // costing a product reads its own rows and never the table.
    [](Connection& conn) {
        conn.exec("CREATE INDEX IF NOT EXISTS idx_inventory_event_date ON inventory_event(event_date)");
        conn.exec("CREATE INDEX IF NOT EXISTS idx_inventory_event_product "
                  "ON inventory_event(product_id, event_date, id, movement_type, qty_in, qty_out)");
        conn.exec("CREATE INDEX IF NOT EXISTS idx_orderline_product ON order_line(product_id)");
        conn.commit();
    },
    // 9. Kit components per dose and by rule.
    [](Connection& conn) { ensure_columns(conn, "kit_component", {{"per_dose", "REAL DEFAULT 0"}, {"dynamic", "TEXT"}}); },
    // 10. Restocks written before the order link existed get it from their note.
    [](Connection& conn) { fix_order_links(conn); },
    // 11. The replay's rows in ledger order with every column it reads, so it never visits
    // the table: a ledger imported out of date order has its rows scattered over the file,
    // and a replay that looked each one up jumped across all of it. The index starts with the
    // date, so it serves everything the date index served, and replaces it. The books' look-ups
    // of an order's purchase and of an invoice's lines get indexes of the rows that have those
    // links, and their totals by kind and category one that holds them in that order, so a
    // period's totals are added up without a sort. Files from before the base script carried
    // the reservation columns get them first.
    [](Connection& conn) {
        ensure_columns(conn, "inventory_event", {{"due_date", "TEXT"}, {"borrowable", "INTEGER"}});
        conn.exec("CREATE INDEX IF NOT EXISTS idx_inventory_event_replay ON inventory_event(event_date, id, "
                  "product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, borrowable, "
                  "due_date)");
        conn.exec("DROP INDEX IF EXISTS idx_inventory_event_date");
        conn.exec("CREATE INDEX IF NOT EXISTS idx_txn_order ON finance_txn(order_id) WHERE order_id IS NOT NULL");
        conn.exec("CREATE INDEX IF NOT EXISTS idx_txn_ext_ref ON finance_txn(ext_ref) WHERE ext_ref IS NOT NULL");
        conn.exec("CREATE INDEX IF NOT EXISTS idx_txn_kind ON finance_txn(kind, category, amount_usd)");
        conn.commit();
    },
    // 12. A person looked up by e-mail or name as the onboarding files name them (trimmed of
    // spaces, A-Z without case), so finding a client does not read the whole person table and
    // a file of clients imports in time proportional to its rows.
    [](Connection& conn) {
        conn.exec("CREATE INDEX IF NOT EXISTS idx_person_email_folded ON person(lower(trim(email, ' ')))");
        conn.exec("CREATE INDEX IF NOT EXISTS idx_person_name_folded ON person(lower(trim(name, ' ')))");
        conn.commit();
    },
    // 13. The clients' live deliveries in client, product and day order with the columns the
    // demand reads, so every client's history is read without visiting the ledger's rows or
    // sorting half of them, and one client's history without reading the product's whole ledger.
    [](Connection& conn) {
        conn.exec("CREATE INDEX IF NOT EXISTS idx_inventory_event_delivery ON inventory_event(person_id, product_id, "
                  "event_date, qty_out, movement_type) WHERE movement_type = 'deliver_use'");
        conn.commit();
    },
    // 14. Every table counts the rows written to it (table_change), so a value an engine keeps
    // is read again only after a write to a table it reads; and the open owed reservations by
    // client and product with every column their sum reads, so what is owed is added up
    // without reading the ledger.
    [](Connection& conn) {
        conn.exec("CREATE TABLE IF NOT EXISTS table_change (name TEXT PRIMARY KEY, changes INTEGER NOT NULL DEFAULT 0) "
                  "WITHOUT ROWID");
        count_changes_of_every_table(conn);
        conn.exec("CREATE INDEX IF NOT EXISTS idx_inventory_event_owed ON inventory_event(person_id, product_id, "
                  "qty_reserved, qty_released, movement_type, status) WHERE movement_type = 'reserve_owed' AND "
                  "COALESCE(status, 'Open') <> 'Closed'");
        conn.commit();
    },
    // 15. An order's transactions by kind, so finding whether an order's purchase is booked
    // (every paid order, on every visit to the books) reads the index alone rather than each
    // linked transaction's row.
    [](Connection& conn) {
        conn.exec("DROP INDEX IF EXISTS idx_txn_order");
        conn.exec("CREATE INDEX idx_txn_order ON finance_txn(order_id, kind) WHERE order_id IS NOT NULL");
        conn.commit();
    },
};

// A file whose own tables lack a key that the tables of this version refer to (a table made
// by another program, "product" without its primary key) cannot have its references checked:
// SQLite answers every such check with "foreign key mismatch", and the start-up's health check
// would fail on it. Said once, here, in a sentence. Only a file that was just migrated is read:
// an up-to-date file was checked when it was.
void refuse_tables_without_keys(Connection& conn) {
    try {
        conn.query("PRAGMA foreign_key_check");
    } catch (const Error& e) {
        QString finding = QString::fromStdString(e.what());
        finding = finding.left(finding.indexOf(QStringLiteral(" (in: ")));
        throw std::runtime_error(QStringLiteral("This data file's tables do not carry the keys this version of "
                                                "Copperwynde relies on (%1), so it was not opened. It was not "
                                                "made by Copperwynde or was changed by another program; restore "
                                                "a backup made by Copperwynde.")
                                     .arg(finding)
                                     .toStdString());
    }
}

}  // namespace

const int SCHEMA_VERSION = static_cast<int>(std::size(STEPS));

std::optional<QString> unreadable_format(int version) {
    if (version > SCHEMA_VERSION)
        return QStringLiteral("This data file was written by a newer version of Copperwynde (its format is version "
                              "%1; this version reads up to %2). Open it with the newer version, or restore a backup "
                              "made with this one. Nothing was changed.")
            .arg(version)
            .arg(SCHEMA_VERSION);
    if (version < 0)
        return QStringLiteral("This data file records a format version (%1) that no version of Copperwynde writes, "
                              "so this version does not read it. Nothing was changed.")
            .arg(version);
    return std::nullopt;
}

int schema_version(Connection& conn) {
    return static_cast<int>(conn.scalar("PRAGMA user_version")->as_integer().value_or(0));
}

void migrate(Connection& conn) {
    // Read before anything is written: a file this program cannot read truthfully stays as it is.
    const int version = schema_version(conn);
    if (const auto why = unreadable_format(version)) throw SchemaVersionError(why->toStdString());
    for (int step = version; step < SCHEMA_VERSION; ++step) {
        STEPS[step](conn);
        // The step's own number, a constant of the program, is the only text spliced here.
        conn.exec("PRAGMA user_version = " + QString::number(step + 1));
    }
    if (version < SCHEMA_VERSION) {
        count_changes_of_every_table(conn);
        refuse_tables_without_keys(conn);
    }
    // Every setting a current version reads has its default, on every start: a default the
    // operator removed comes back, and one a new version reads arrives without a step.
    settings::seed_settings(conn);
}

}  // namespace cw::db
