-- Base tables of a new database. Everything else (further tables, indexes and the
-- columns added over time) is brought in by the migration that runs at every start.

CREATE TABLE IF NOT EXISTS person (
    id INTEGER PRIMARY KEY,
    name TEXT,
    stage TEXT,
    pipeline_status TEXT,
    product_id INTEGER,
    referrer_id INTEGER,
    weekly_dose_mg REAL,
    kit_tier TEXT,
    current_vials REAL,
    last_opened_date TEXT,
    expected_start_date TEXT,
    commission_eligible INTEGER,
    commission_pct REAL,
    notes TEXT,
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT
);

CREATE TABLE IF NOT EXISTS product (
    id INTEGER PRIMARY KEY,
    code TEXT,
    name TEXT,
    strength_mg REAL,
    cost_per_vial REAL,
    price_unit REAL,
    price_half_kit REAL,
    price_full_kit REAL,
    reorder_lead_days INTEGER,
    active INTEGER
);

CREATE TABLE IF NOT EXISTS inventory_event (
    id INTEGER PRIMARY KEY,
    event_date TEXT,
    product_id INTEGER,
    movement_type TEXT,
    person_id INTEGER,
    source_label TEXT,
    qty_in REAL DEFAULT 0,
    qty_out REAL DEFAULT 0,
    qty_reserved REAL DEFAULT 0,
    qty_released REAL DEFAULT 0,
    due_date TEXT,
    status TEXT,
    borrowable INTEGER,
    notes TEXT,
    created_at TEXT DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS pipeline_event (
    id INTEGER PRIMARY KEY,
    person_id INTEGER,
    event_date TEXT DEFAULT (datetime('now')),
    from_stage TEXT,
    to_stage TEXT,
    from_status TEXT,
    to_status TEXT,
    note TEXT
);

CREATE TABLE IF NOT EXISTS setting (
    key TEXT PRIMARY KEY,
    value TEXT,
    label TEXT
);

CREATE TABLE IF NOT EXISTS goal (
    id INTEGER PRIMARY KEY,
    metric TEXT,
    period TEXT,
    target REAL,
    note TEXT
);

CREATE TABLE IF NOT EXISTS referrer (
    id INTEGER PRIMARY KEY,
    name TEXT
);


-- Stock is replayed from the whole ledger in (event_date, id) order; without this index
-- every replay sorts the ledger, which grows faster than the ledger does.
CREATE INDEX IF NOT EXISTS idx_inventory_event_date ON inventory_event(event_date);
