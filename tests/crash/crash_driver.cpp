// The crash driver: on the database file it is given, runs a seeded random workload of the
// engines' writes as the pages call them, until it is killed or has run its units.
//
//   crash_driver setup <db> <log>                 a new file with the fixture rows
//   crash_driver run <db> <log> <seed> <units> [--full | --full-hook | --as-pages]
//   crash_driver restore <db> <snapshot>           installs the snapshot over the file again
//                                                  and again, as Settings does, until killed
//
// Each unit is one outer db::UnitOfWork around the engine calls plus one crash_marker row
// (a table of the driver's own, never of the application). `--as-pages` calls the engines
// as the pages do instead, without an outer unit, marker or log lines, so only what the
// database itself holds can be checked: an engine that splits its own work into two commits
// is seen there and nowhere else; it says "ready" on standard output before its first unit.
// The log is a plain file,
// fsync'd after every line:
//   R <seed>                                       a run began
//   I <unit> <kind> [p:<product>:<dphys>:<dres>]... [s:<supply>:<dqty>]...
//                                                  the unit is about to commit, with its stock effect
//   C <unit>                                       its commit returned
//   S <path>                                       a snapshot was written
// A unit is committed exactly when its marker row is in the file. So a C line without a
// marker, or a marker without an I line, is a fault; an I line without C may go either way
// (the kill fell between the line and the commit, or between the commit and the C line),
// and its marker says which. The file's stock replay must equal the replay of the units
// whose markers are present.
//
// `--full` caps the file at its present size (PRAGMA max_page_count) and fills the room its
// pages still have, so a unit that needs space fails with SQLite's own "database or disk is
// full"; `--full-hook` makes every write statement fail so through the connection's test hook.
// Each failure's sentence goes to standard output ("F <unit> <sentence>"), then the counts
// ("failed <n> done <n>"); a failure of any other kind ends the run with status 4.

#include "app/books/finance.h"
#include "app/clients/sales.h"
#include "app/core/dates.h"
#include "app/core/db.h"
#include "app/core/schema.h"
#include "app/model/titration.h"
#include "app/ops/backup.h"
#include "app/ops/delivery.h"
#include "app/ops/purchasing.h"
#include "app/stock/inventory.h"
#include "app/stock/orders.h"
#include "app/stock/supplies.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace cw;
using Id = std::int64_t;

namespace {

constexpr int PRODUCTS = 4;
constexpr int PERSONS = 6;
constexpr int SUPPLIES = 3;

// A log line reaches the disk before the next step of the driver.
class Log {
public:
    explicit Log(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd_ < 0) throw std::runtime_error("cannot open the log");
    }
    ~Log() { ::close(fd_); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    void line(const QString& text) {
        const QByteArray bytes = (text + '\n').toUtf8();
        if (::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size() || ::fsync(fd_) != 0)
            throw std::runtime_error("cannot write the log");
    }

private:
    int fd_ = -1;
};

// What a unit does to the stock and the supplies, as the driver expects it.
struct Effect {
    std::map<Id, std::pair<double, double>> products;  // physical, reserved
    std::map<Id, double> supplies;
    QString text() const {
        QStringList parts;
        for (const auto& [id, d] : products)
            parts << QString("p:%1:%2:%3").arg(id).arg(d.first, 0, 'g', 17).arg(d.second, 0, 'g', 17);
        for (const auto& [id, q] : supplies) parts << QString("s:%1:%2").arg(id).arg(q, 0, 'g', 17);
        return parts.join(' ');
    }
};

struct Marker {
    QString kind;
    db::Value ref = db::Value();
    db::Value ref2 = db::Value();
    db::Value expect = db::Value();
    Effect effect = {};
};

class Driver {
public:
    Driver(db::Connection& conn, Log& log, const QString& db_path, std::uint64_t seed, bool as_pages)
        : conn_(conn), log_(log), db_path_(db_path), rng_(seed), as_pages_(as_pages) {
        const auto top = conn_.scalar("SELECT MAX(unit_id) FROM crash_marker");
        next_unit_ = top && !top->is_null() ? *top->as_integer() + 1 : 1;
    }
    void set_next_unit(Id u) { next_unit_ = std::max(next_unit_, u); }

    // One unit of a randomly chosen kind; false when the unit had nothing to act on.
    bool step() {
        if (as_pages_) return page_step();
        switch (pick(0, 12)) {
            case 0:
            case 1: return deliver(true);
            case 2: return deliver(false);
            case 3: return create_order();
            case 4: return receive();
            case 5: return restock_only();
            case 6: return delete_order();
            case 7: return invoice();
            case 8: return ladder();
            case 9: return expense();
            case 10: return book_purchase();
            case 11: return save_received();
            default: return snapshot();
        }
    }
    // The writes a page makes with one engine call each; the ladder editor's two calls and
    // the bare restock (no page makes one) stay out.
    bool page_step() {
        switch (pick(0, 10)) {
            case 0:
            case 1: return deliver(true);
            case 2: return deliver(false);
            case 3: return save_ordered();
            case 4:
            case 5: return save_received();
            case 6: return receive();
            case 7: return delete_order();
            case 8: return invoice();
            case 9: return expense();
            default: return book_purchase();
        }
    }
    Id current_unit() const { return next_unit_; }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    Id pick_row(const QString& sql) {
        const auto rows = conn_.query(sql);
        if (rows.empty()) return 0;
        return rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))].integer("id");
    }
    QString day() { return dates::iso(QDate(2026, 1, 1).addDays(pick(0, 60))); }

    // The engine calls of `write`, which returns the unit's marker: inside one outer unit with
    // that marker, or as the pages call them.
    template <typename Write>
    bool as_unit(Write&& write) {
        if (as_pages_) {
            write();
            return true;
        }
        db::UnitOfWork unit(conn_);
        finish(unit, write());
        return true;
    }

    // Inside the caller's open unit: the marker, the intent line, the commit, the commit line.
    void finish(db::UnitOfWork& unit, const Marker& m) {
        const Id id = next_unit_++;
        conn_.exec("INSERT INTO crash_marker(unit_id, kind, ref, ref2, expect) VALUES(?, ?, ?, ?, ?)",
                   {id, m.kind, m.ref, m.ref2, m.expect});
        check_effect(m.effect);
        log_.line(QString("I %1 %2 %3").arg(id).arg(m.kind, m.effect.text()).trimmed());
        unit.commit();
        log_.line(QString("C %1").arg(id));
    }

    // The ledger inside the unit must already show what the driver expects of it.
    void check_effect(const Effect& e) {
        const auto now = inventory::compute_stock(conn_);
        for (const auto& [id, s] : now) {
            auto want = before_[id];
            if (auto it = e.products.find(id); it != e.products.end()) {
                want.first += it->second.first;
                want.second += it->second.second;
            }
            if (std::abs(s.physical - want.first) > 1e-6 || std::abs(s.reserved - want.second) > 1e-6)
                throw std::logic_error(QString("product %1: the ledger shows %2/%3, the driver expects %4/%5")
                                           .arg(id).arg(s.physical).arg(s.reserved).arg(want.first).arg(want.second)
                                           .toStdString());
        }
    }

public:
    void take_before() {
        before_.clear();
        for (const auto& [id, s] : inventory::compute_stock(conn_)) before_[id] = {s.physical, s.reserved};
    }

private:
    bool deliver(bool now) {
        sales::DeliverOptions o;
        o.person_id = pick(1, PERSONS);
        o.product_id = pick(1, PRODUCTS);
        o.vials = pick(1, 3);
        o.unit_price = pick(0, 2) * 25.0;
        o.txn_date = day();
        o.paid = pick(0, 1) == 1;
        o.deliver_now = now;
        o.allow_duplicate = true;
        return as_unit([&] {
            // Through the dialog's workflow, whose later steps (packet, slip) are not asked here.
            const auto r = delivery::deliver(conn_, {.sale = o}).sale;
            Marker m{.kind = now ? "deliver" : "reserve", .ref = r.event_id, .ref2 = r.txn_id};
            if (now) m.effect.products[o.product_id] = {-o.vials, -r.released};
            else m.effect.products[o.product_id] = {0.0, o.vials};
            return m;
        });
    }

    bool create_order() {
        db::UnitOfWork unit(conn_);
        conn_.exec("INSERT INTO purchase_order(channel, status, ordered_date, shipping_cost) "
                   "VALUES('Crash Supplier', 'Ordered', ?, ?)",
                   {day(), pick(0, 3) * 10.0});
        const Id order = conn_.last_insert_id();
        const int lines = pick(1, 3);
        for (int i = 0; i < lines; ++i)
            conn_.exec("INSERT INTO order_line(order_id, product_id, qty_kits, vials_per_kit, line_total) "
                       "VALUES(?, ?, ?, 10, ?)",
                       {order, pick(1, PRODUCTS), pick(1, 2), pick(1, 9) * 50.0});
        finish(unit, {.kind = "order", .ref = order, .expect = lines});
        return true;
    }

    // Lines as the order editor collects them.
    std::vector<purchasing::OrderLineDraft> draft_lines() {
        std::vector<purchasing::OrderLineDraft> lines(static_cast<std::size_t>(pick(1, 3)));
        for (auto& l : lines) {
            l = {.product_id = pick(1, PRODUCTS), .qty_kits = double(pick(1, 2)), .unit_cost = pick(1, 9) * 25.0};
            l.line_total = l.qty_kits * l.unit_cost;
        }
        return lines;
    }
    static std::map<Id, double> draft_vials(const std::vector<purchasing::OrderLineDraft>& lines) {
        std::map<Id, double> out;
        for (const auto& l : lines) out[*l.product_id] += l.qty_kits * l.vials_per_kit;
        return out;
    }
    purchasing::OrderDraft draft(std::optional<Id> order) {
        return {.order_id = order,
                .status_at_opening = order ? "Ordered" : "Draft",
                .channel = "Crash Supplier",
                .ordered_date = day(),
                .shipping_cost = pick(0, 3) * 10.0,
                .artifacts = {.sent_date = day()},
                .lines = draft_lines()};
    }

    // A new order the supplier was sent, saved from the order editor.
    bool save_ordered() {
        const auto d = draft(std::nullopt);
        return as_unit([&] {
            const auto saved = purchasing::save_order(conn_, d);
            return Marker{.kind = "save", .ref = saved.order_id, .expect = static_cast<Id>(d.lines.size())};
        });
    }

    // A new order, or an ordered one not yet restocked, saved from the order editor as
    // delivered, with its purchase in the books (paid in BTC or not).
    bool save_received() {
        std::optional<Id> order;
        if (pick(0, 1) == 1)
            if (const Id o = pick_row("SELECT id FROM purchase_order o WHERE status = 'Ordered' AND NOT EXISTS "
                                      "(SELECT 1 FROM inventory_event e WHERE e.order_id = o.id)"))
                order = o;
        auto d = draft(order);
        d.artifacts.delivered_date = dates::iso(QDate(2026, 3, 1).addDays(pick(0, 30)));
        d.books = {.record = true, .txn_date = day(), .btc_amount = pick(0, 1) * 0.001, .amount_usd = pick(1, 20) * 50.0};
        return as_unit([&] {
            // A books step that failed (a full disk) keeps the order with the purchase receiving
            // booked; the checks read the books, not this result.
            const auto saved = purchasing::save_order(conn_, d);
            Marker m{.kind = "save", .ref = saved.order_id, .expect = static_cast<Id>(d.lines.size())};
            for (const auto& [p, v] : draft_vials(d.lines)) m.effect.products[p] = {v, 0.0};
            return m;
        });
    }

    // The vials the order's lines would restock, by product.
    std::map<Id, double> order_vials(Id order) {
        std::map<Id, double> out;
        for (const auto& l : conn_.query("SELECT product_id, qty_kits, vials_per_kit FROM order_line WHERE order_id = ?",
                                         {order}))
            out[l.integer("product_id")] += l.real("qty_kits") * orders::vials_per_kit(l.value("vials_per_kit"));
        return out;
    }

    bool receive() {
        const Id order = pick_row("SELECT id FROM purchase_order WHERE status = 'Ordered'");
        if (!order) return false;
        const QDate delivered = QDate(2026, 3, 1).addDays(pick(0, 30));
        return as_unit([&] {
            Marker m{.kind = "receive", .ref = order};
            if (!orders::has_restocks(conn_, order))
                for (const auto& [p, v] : order_vials(order)) m.effect.products[p] = {v, 0.0};
            purchasing::receive_order(conn_, order, delivered);
            return m;
        });
    }

    bool restock_only() {
        const Id order = pick_row("SELECT id FROM purchase_order WHERE status = 'Ordered'");
        if (!order) return false;
        db::UnitOfWork unit(conn_);
        Marker m{.kind = "restock", .ref = order};
        if (!orders::has_restocks(conn_, order))
            for (const auto& [p, v] : order_vials(order)) m.effect.products[p] = {v, 0.0};
        purchasing::ensure_restocked(conn_, order, QDate(2026, 3, 1));
        finish(unit, m);
        return true;
    }

    bool delete_order() {
        // Deleting is rarer than ordering, so the orders pile up for the other units.
        if (pick(0, 2) != 0) return false;
        const Id order = pick_row("SELECT id FROM purchase_order");
        if (!order) return false;
        return as_unit([&] {
            Marker m{.kind = "delete", .ref = order};
            for (const auto& e : conn_.query("SELECT product_id, SUM(qty_in) AS q FROM inventory_event "
                                             "WHERE order_id = ? GROUP BY product_id",
                                             {order}))
                m.effect.products[e.integer("product_id")] = {-e.real("q"), 0.0};
            purchasing::delete_order(conn_, order);
            return m;
        });
    }

    bool invoice() {
        purchasing::Invoice inv;
        inv.txn_date = day();
        inv.source = "Crash Retail";
        inv.tax = pick(0, 1) * 1.5;
        inv.shipping = pick(0, 1) * 4.0;
        Marker m{.kind = "invoice"};
        const int lines = pick(1, 3);
        for (int i = 0; i < lines; ++i) {
            const Id supply = pick(1, SUPPLIES);
            const double qty = pick(1, 20);
            // The units in the description let the file alone tell what each row received.
            inv.lines.push_back({.description = QString("%1 units").arg(qty), .category = "supplies", .qty = qty,
                                 .unit_cost = 0.25 * pick(1, 8), .supply_id = supply});
            m.effect.supplies[supply] += qty;
        }
        // Outer units are told apart by their number; page calls by a random tag and the
        // number of rows the invoice books.
        const int rows = lines + (inv.tax > 0) + (inv.shipping > 0);
        inv.ext_ref = as_pages_ ? QString("crash-%1-rows-%2").arg(rng_()).arg(rows) : QString("crash-%1").arg(next_unit_);
        return as_unit([&] {
            const auto booked = purchasing::record_invoice(conn_, inv);
            m.expect = static_cast<Id>(booked.txn_ids.size());
            return m;
        });
    }

    bool ladder() {
        db::UnitOfWork unit(conn_);
        const Id existing = pick_row("SELECT id FROM dose_template");
        const int what = existing ? pick(0, 3) : 0;
        Marker m{.kind = "ladder"};
        const std::vector<std::pair<double, double>> steps = {{1, pick(1, 4) * 0.5}, {double(pick(2, 6)), 2.5}};
        if (what == 0) {
            const Id t = titration::create_template(conn_, QString("Ladder %1").arg(next_unit_));
            titration::save_steps(conn_, t, steps);
            m.ref = t;
        } else if (what == 1) {
            titration::rename_template(conn_, existing, QString("Ladder %1").arg(next_unit_));
            m.ref = existing;
        } else if (what == 2) {
            titration::save_steps(conn_, existing, steps);
            m.ref = existing;
        } else {
            conn_.exec("UPDATE person SET dose_template_id = ?, titration_start_date = '2026-01-01' WHERE id = ?",
                       {existing, pick(1, PERSONS)});
            titration::delete_template(conn_, existing);
            m.ref = existing;
        }
        m.expect = what;
        finish(unit, m);
        return true;
    }

    bool expense() {
        const finance::TxnInput txn{.txn_date = day(), .kind = "expense", .amount_usd = pick(1, 40) * 1.0,
                                    .method = "cash", .category = "supplies", .notes = "crash expense"};
        return as_unit([&] { return Marker{.kind = "expense", .ref = finance::insert_txn(conn_, txn)}; });
    }

    bool book_purchase() {
        const Id order = pick_row("SELECT id FROM purchase_order");
        if (!order) return false;
        const bool sync = pick(0, 1) == 1;
        return as_unit([&] {
            const auto t = finance::record_purchase_for_order(conn_, order, {.sync = sync});
            return Marker{.kind = "purchase", .ref = order, .ref2 = t};
        });
    }

    bool snapshot() {
        if (pick(0, 3) != 0) return false;
        if (const auto path = backup::auto_snapshot(conn_, db_path_, 3)) log_.line("S " + *path);
        return false;
    }

    db::Connection& conn_;
    Log& log_;
    QString db_path_;
    std::mt19937_64 rng_;
    bool as_pages_ = false;
    Id next_unit_ = 1;
    std::map<Id, std::pair<double, double>> before_;
};

void setup(const QString& path) {
    QFile::remove(path);
    auto conn = db::connect(path);
    db::init_db(*conn);
    db::migrate(*conn);
    db::UnitOfWork unit(*conn);
    conn->exec("CREATE TABLE crash_marker(unit_id INTEGER PRIMARY KEY, kind TEXT NOT NULL, ref INTEGER, "
               "ref2 INTEGER, expect INTEGER)");
    for (int p = 1; p <= PRODUCTS; ++p) {
        conn->exec("INSERT INTO product(id, code, name, strength_mg, active) VALUES(?, ?, ?, 10, 1)",
                   {p, QString("P%1").arg(p), QString("Product %1").arg(p)});
        conn->exec("INSERT INTO inventory_event(event_date, product_id, movement_type, qty_in, status, notes) "
                   "VALUES('2025-12-01', ?, 'restock', 500, 'Closed', 'opening stock')",
                   {p});
    }
    for (int p = 1; p <= PERSONS; ++p)
        conn->exec("INSERT INTO person(id, name, stage, product_id, weekly_dose_mg, current_vials, last_opened_date) "
                   "VALUES(?, ?, 'Client', ?, 2, 3, '2025-12-15')",
                   {p, QString("Person %1").arg(p), (p - 1) % PRODUCTS + 1});
    for (int s = 1; s <= SUPPLIES; ++s)
        conn->exec("INSERT INTO supply(id, name, qty_on_hand, active) VALUES(?, ?, 10, 1)",
                   {s, QString("Supply %1").arg(s)});
    unit.commit();
}

int run(const QString& path, const QString& log_path, std::uint64_t seed, long units, bool full, bool hook,
        bool as_pages) {
    auto conn = db::connect(path);
    Log log(log_path);
    log.line(QString("R %1").arg(seed));
    Driver driver(*conn, log, path, seed, as_pages);
    // A unit logged as intended but never committed keeps its number out of later use.
    {
        QFile f(log_path);
        if (f.open(QIODevice::ReadOnly))
            for (const auto& l : f.readAll().split('\n'))
                if (l.startsWith("I ")) driver.set_next_unit(l.split(' ').value(1).toLongLong() + 1);
    }
    if (full) {
        // The file may not grow, and what room its pages still have goes to filler rows, so
        // that every later write needing space meets a full file.
        conn->exec("CREATE TABLE IF NOT EXISTS crash_filler(b BLOB)");
        const auto pages = conn->scalar("PRAGMA page_count")->as_integer().value_or(0);
        conn->exec(QString("PRAGMA max_page_count = %1").arg(pages));
        for (const int size : {2000, 200, 20, 1}) {
            try {
                for (;;) conn->exec("INSERT INTO crash_filler(b) VALUES(randomblob(?))", {size});
            } catch (const db::Error& e) {
                if (e.code() != SQLITE_FULL) throw;
            }
        }
    }
    if (hook) {
        // Every write statement meets a full disk, as the file system would report it.
        conn->before_statement = [](const QString& sql) {
            for (const char* verb : {"INSERT", "UPDATE", "DELETE", "REPLACE"})
                if (sql.trimmed().startsWith(QLatin1String(verb), Qt::CaseInsensitive))
                    throw db::Error("database or disk is full", SQLITE_FULL, SQLITE_FULL, sql);
        };
    }
    full = full || hook;
    // The test times most kills from here, so that they fall among the writes, not the start-up.
    std::printf("ready\n");
    std::fflush(stdout);
    long failed = 0, done = 0;
    for (long i = 0; i < units; ++i) {
        if (!as_pages) driver.take_before();
        const Id unit = driver.current_unit();
        try {
            if (driver.step()) ++done;
        } catch (const db::Error& e) {
            if (!full) throw;
            ++failed;
            std::printf("F %lld %s\n", static_cast<long long>(unit), e.what());
            if (e.code() != SQLITE_FULL) return 4;
        }
    }
    if (full) std::printf("failed %ld done %ld\n", failed, done);
    return 0;
}

// Each round installs `snapshot` over `path` from a connection to the file, as the Settings
// page does, then removes the safety copy it made so the disk does not fill. It says "ready"
// before its first round.
int restore_again(const QString& path, const QString& snapshot) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        auto live = db::connect(path);
        const backup::RestoreResult r = backup::restore_auto_snapshot(snapshot, path, live.get());
        if (r.safety_copy) QFile::remove(*r.safety_copy);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 4 && args[1] == "setup") {
            setup(args[2]);
            return 0;
        }
        if (args.size() == 4 && args[1] == "restore") return restore_again(args[2], args[3]);
        if (args.size() >= 6 && args[1] == "run")
            return run(args[2], args[3], args[4].toULongLong(), args[5].toLong(), args.value(6) == "--full",
                       args.value(6) == "--full-hook", args.value(6) == "--as-pages");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash_driver: %s\n", e.what());
        return 3;
    }
    std::fprintf(stderr, "usage: crash_driver setup <db> <log> | run <db> <log> <seed> <units> "
                         "[--full | --full-hook | --as-pages] | restore <db> <snapshot>\n");
    return 2;
}
