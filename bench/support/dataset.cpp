/*
 * Fills a database with a made-up but repeatable history of stock, orders, clients and money, and
 * offers plain row scans to time against. make_dataset runs the Generator's steps inside one unit
 * of work, products first, because later steps pick from the id lists that earlier ones fill.
 * Ledger rows are gathered in memory as Events, sorted by the day they were entered and only then
 * written. Most steps draw from one shared random stream, so an added or dropped draw changes all
 * that is drawn after it. kept_dataset_file reuses a database on disk and builds a new one when
 * the schema version or main row counts differ.
 */
#include "support/dataset.h"

#include "app/core/dates.h"
#include "app/core/schema.h"
#include "app/stock/orders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace cw::bench {

namespace {

// Draws built on mt19937's output alone, so a seed gives the same data with any library.
class Rng {
public:
    explicit Rng(unsigned seed) : gen_(seed) {}
    // Gives 0 to n - 1. For n of 1 or less it returns 0 without taking a draw, so such a call
    // leaves the stream where it was.
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(gen_() % static_cast<std::uint32_t>(n)); }
    // Both ends are included: between(2, 6) is 2 + below(5), so 2 to 6. If hi is not above lo the
    // result is lo.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // Divides by 2^32, one more than the largest draw, so the result is at least 0 and stays below
    // 1. That makes chance(0) false and chance(1) true every time, though each still takes a draw.
    double unit() { return gen_() / 4294967296.0; }
    bool chance(double p) { return unit() < p; }
    // Every slot is equally likely, so an array can repeat an item to make it more frequent.
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) { return items[static_cast<std::size_t>(below(int(N)))]; }

private:
    std::mt19937 gen_;
};

// One prepared INSERT run many times: the generator writes up to millions of rows.
class Insert {
public:
    // Borrows the connection's handle, which must stay open for as long as this object lives. A
    // failed prepare leaves the statement null, so throwing here leaks nothing even though the
    // destructor won't run.
    Insert(db::Connection& conn, const char* sql) : db_(conn.handle()) {
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
    }
    ~Insert() { sqlite3_finalize(stmt_); }
    // The destructor finalizes the statement, so a copy would finalize it a second time.
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    // Each binder fills the next placeholder from left to right. SQLite counts parameters from 1
    // and col_ starts at 0, hence the increment before use. Calls must follow the column order of
    // the SQL, and a bind past the last placeholder throws.
    Insert& null() { return check(sqlite3_bind_null(stmt_, ++col_)); }
    Insert& integer(std::int64_t v) { return check(sqlite3_bind_int64(stmt_, ++col_, v)); }
    Insert& real(double v) { return check(sqlite3_bind_double(stmt_, ++col_, v)); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers pass temporaries that are gone
    // before run() is reached, so a borrowed pointer would dangle.
    Insert& text(const QByteArray& v) {
        return check(sqlite3_bind_text(stmt_, ++col_, v.constData(), int(v.size()), SQLITE_TRANSIENT));
    }
    Insert& text(const char* v) { return check(sqlite3_bind_text(stmt_, ++col_, v, -1, SQLITE_TRANSIENT)); }
    // An id of 0 means "no link" throughout the generator and is stored as NULL.
    Insert& opt_integer(std::int64_t v) { return v ? integer(v) : null(); }
    // Tells a null array from an empty one: only the null one becomes NULL, an empty one is stored
    // as empty text.
    Insert& opt_text(const QByteArray& v) { return v.isNull() ? null() : text(v); }

    // Executes the row and makes the statement ready for the next one. Reset alone would keep the
    // old values, so the bindings are cleared too and a column left unbound is NULL, not the
    // previous row's value. The returned rowid has meaning after an INSERT; the UPDATE statements
    // below ignore it.
    std::int64_t run() {
        if (sqlite3_step(stmt_) != SQLITE_DONE) fail();
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        col_ = 0;
        return sqlite3_last_insert_rowid(db_);
    }

private:
    Insert& check(int rc) {
        if (rc != SQLITE_OK) fail();
        return *this;
    }
    // The low byte of an extended SQLite code is the primary code: 2067, a UNIQUE violation, gives
    // 2067 & 0xff = 19, the general constraint error. Both go into the exception.
    [[noreturn]] void fail() {
        int ext = sqlite3_extended_errcode(db_);
        throw db::Error(sqlite3_errmsg(db_), ext & 0xff, ext);
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    // Number of the last parameter bound for the current row; run() sets it back to 0.
    int col_ = 0;
};

const std::array<const char*, 3> CHANNELS = {"China Warehouse", "US Warehouse", "US Warehouse (single vial)"};

// The values are used as indexes into MOVEMENT_NAMES, so both lists must keep the same order.
enum Movement : std::uint8_t {
    RESTOCK,
    STARTING_BALANCE,
    ADJUSTMENT_IN,
    DELIVER_USE,
    ADJUSTMENT_OUT,
    BORROWED_TRANSFER,
    FULFILLMENT_USE,
    RESERVE_OWED,
};
const std::array<const char*, 8> MOVEMENT_NAMES = {"restock",        "starting_balance",  "adjustment_in",
                                                   "deliver_use",    "adjustment_out",    "borrowed_transfer",
                                                   "fulfillment_use", "reserve_owed"};

// Indexes STATUS_NAMES in the same way. NO_STATUS has no text: write_events tests for it first and
// stores NULL.
enum Status : std::uint8_t { NO_STATUS, OPEN, PENDING, CLOSED };
const std::array<const char*, 4> STATUS_NAMES = {nullptr, "Open", "Pending", "Closed"};

// One ledger row waiting in memory. Rows can't be inserted as they are drawn, because they have to
// be sorted by entry day first. Days are indexes counted from the spec's first day, and an id of 0
// means none.
struct Event {
    int sort_day = 0;  // the day the row was written: a few rows are entered after their date
    int day = 0;
    std::int64_t product_id = 0;
    Movement type = RESTOCK;
    Status status = CLOSED;
    std::int8_t borrowable = -1;  // -1: NULL
    int due_day = -1;             // -1: NULL
    std::int64_t person_id = 0;
    std::int64_t order_id = 0;
    std::int64_t supplier_id = 0;
    int source = -1;  // index into the source labels; -1: NULL
    double qty_in = 0, qty_out = 0, qty_reserved = 0, qty_released = 0;
};

struct Supplier {
    std::int64_t id;
    QByteArray name;
};

// Holds references to the connection and spec, so both must outlive it. The vectors carry results
// from one step to the next: products, suppliers and persons hold the ids their inserts returned,
// and events holds the ledger until write_events.
struct Generator {
    db::Connection& conn;
    const DatasetSpec& spec;
    Rng rng;
    std::vector<QByteArray> day_text;  // ISO text of every day index the data can name
    std::vector<std::int64_t> products;
    std::vector<Supplier> suppliers;
    std::vector<std::int64_t> persons;
    std::vector<QByteArray> sources;  // source labels of ledger rows
    std::vector<Event> events;

    Generator(db::Connection& c, const DatasetSpec& s) : conn(c), spec(s), rng(s.seed) {
        // Orders run past the ledger's last day, and a few carry a mistyped year.
        const int span = spec.days + 800;
        day_text.reserve(std::size_t(span));
        // With 3652 days the table covers indexes 0 to 4451. The latest delivery make_orders can
        // produce is 3651 + 1 + 4 + 5 + 10 + 365 = 4036, which still fits.
        for (int i = 0; i < span; ++i) day_text.push_back(dates::iso(spec.first_day.addDays(i)).toUtf8());
        // Positions matter, since other steps use them as numbers: 0 for starting balances, 1 for
        // fulfillment, 2 for a supplier with no channel. The channels follow at 3 to 5.
        sources = {"Opening balance", "Packet", "Supplier"};
        for (auto c : CHANNELS) sources.emplace_back(c);
    }

    // Clamps instead of failing, so a day before the start becomes the first day. A delivery
    // mistyped as 30 days before an order on day 3 is index -27 and reads as day 0.
    const QByteArray& day(int i) const { return day_text[std::size_t(std::clamp(i, 0, int(day_text.size()) - 1))]; }
    // Returns the label's index, adding it at the end if it is new. Labels are only appended, so
    // indexes already stored in events stay valid.
    int source_of(const QByteArray& label) {
        auto it = std::find(sources.begin(), sources.end(), label);
        if (it != sources.end()) return int(it - sources.begin());
        sources.push_back(label);
        return int(sources.size()) - 1;
    }

    void make_products() {
        Insert ins(conn,
                   "INSERT INTO product (code, name, strength_mg, cost_per_vial, price_unit, price_half_kit, "
                   "price_full_kit, reorder_lead_days, active, tier, typical_vials_per_month, strength_value, "
                   "strength_unit) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        const std::array<double, 6> strengths = {2, 5, 10, 15, 20, 30};
        for (int i = 1; i <= spec.products; ++i) {
            double strength = rng.pick(strengths);
            // Tenths of a unit, 4.0 to 40.0. At a cost of 20 the single price is 50, the half kit
            // price 45 and the full kit price 40, the last two being NULL for about three products
            // in ten.
            double cost = rng.between(40, 400) / 10.0;
            double price = cost * 2.5;
            // Pads the number to three digits, so product 7 is PX007.
            ins.text(QStringLiteral("PX%1").arg(i, 3, 10, QLatin1Char('0')).toUtf8())
                .text(QStringLiteral("Peptide %1").arg(i).toUtf8())
                .real(strength)
                .real(cost)
                .real(price);
            if (rng.chance(0.3)) ins.null(); else ins.real(price * 0.9);
            if (rng.chance(0.3)) ins.null(); else ins.real(price * 0.8);
            if (rng.chance(0.1)) ins.integer(rng.between(7, 30)); else ins.null();
            // A call chain runs from left to right as of C++17, so draws made inside one keep a
            // fixed order. The same holds for the longer chains below.
            ins.integer(rng.chance(0.95) ? 1 : 0)
                .integer(rng.between(1, 3))
                .real(rng.between(0, 40))
                .real(strength)
                .text("mg");
            products.push_back(ins.run());
        }
    }

    void make_suppliers() {
        Insert sup(conn,
                   "INSERT INTO supplier (name, handle, default_lead_days, ship_cost, payment_note, active) "
                   "VALUES (?,?,?,?,?,?)");
        for (int i = 0; i < spec.suppliers; ++i) {
            // Letters repeat after 26 with a number added: index 0 is "Supplier A", 25 is
            // "Supplier Z" and 26 is "Supplier A1", whose handle is "@supplier_a1".
            QByteArray name = "Supplier " + QByteArray(1, char('A' + i % 26)) +
                              (i >= 26 ? QByteArray::number(i / 26) : QByteArray());
            sup.text(name).text("@" + name.toLower().replace(' ', '_'));
            if (rng.chance(0.2)) sup.null(); else sup.integer(rng.between(7, 28));
            if (rng.chance(0.2)) sup.null(); else sup.real(rng.between(20, 80));
            sup.text("BTC or USDT").integer(rng.chance(0.9) ? 1 : 0);
            suppliers.push_back({sup.run(), name});
        }
        // below(0) gives 0, which would index an empty vector in the loop that follows.
        if (suppliers.empty()) return;
        Insert off(conn,
                   "INSERT INTO supplier_product (supplier_id, product_id, their_code, cost_per_vial, "
                   "cost_half_kit, cost_full_kit, kit_size, min_kits, preferred, channel, active) "
                   "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        for (std::size_t p = 0; p < products.size(); ++p) {
            const int offerings = rng.between(1, 2);
            // The supplier is drawn afresh for each offering, so both offerings of a product can
            // come from the same one.
            for (int k = 0; k < offerings; ++k) {
                const Supplier& s = suppliers[std::size_t(rng.below(int(suppliers.size())))];
                double per_vial = rng.between(30, 350) / 10.0;
                off.integer(s.id).integer(products[p]).text("X" + QByteArray::number(qlonglong(p)));
                // Some prices are stored as 0 rather than NULL, so readers meet both a real price
                // and a zero. At 20 per vial a half kit is 20 * 5 * 0.95 = 95 and a full kit 20 *
                // 10 * 0.9 = 180.
                off.real(rng.chance(0.15) ? 0.0 : per_vial)
                    .real(rng.chance(0.5) ? 0.0 : per_vial * 5 * 0.95)
                    .real(rng.chance(0.3) ? 0.0 : per_vial * 10 * 0.9)
                    .integer(10)
                    .real(rng.between(0, 3))
                    .integer(k == 0 && rng.chance(0.3) ? 1 : 0);
                if (rng.chance(0.2)) off.null(); else off.text(rng.pick(CHANNELS));
                off.integer(rng.chance(0.9) ? 1 : 0);
                off.run();
            }
        }
    }

    void make_persons() {
        Insert ins(conn,
                   "INSERT INTO person (name, stage, pipeline_status, product_id, weekly_dose_mg, kit_tier, "
                   "current_vials, last_opened_date, commission_eligible, commission_pct, wholesale_tier) "
                   "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        // The repeats set the odds: six in ten active, two prospect, one paused and one archived.
        const std::array<const char*, 10> stages = {"active", "active", "active",  "active", "active",
                                                    "active", "prospect", "prospect", "paused", "archived"};
        const std::array<const char*, 4> statuses = {"cold", "warm", "hot", "closing"};
        const std::array<const char*, 4> tiers = {"Unit", "Half", "Full", "Unit"};
        for (int i = 1; i <= spec.persons; ++i) {
            const char* stage = rng.pick(stages);
            ins.text(QStringLiteral("Client %1").arg(i).toUtf8()).text(stage);
            // Only prospects have a pipeline status; for the other stages the column is NULL.
            if (QByteArray(stage) == "prospect") ins.text(rng.pick(statuses)); else ins.null();
            ins.integer(products.empty() ? 0 : products[std::size_t(rng.below(int(products.size())))])
                .real(rng.between(1, 40) / 4.0);
            if (rng.chance(0.2)) ins.null(); else ins.text(rng.pick(tiers));
            ins.real(rng.between(0, 8))
                .text(day(spec.days - rng.between(1, 60)))
                .integer(rng.chance(0.2) ? 1 : 0);
            if (rng.chance(0.5)) ins.null(); else ins.real(0.15);
            ins.integer(rng.chance(0.8) ? 0 : rng.between(1, 4));
            persons.push_back(ins.run());
        }
    }

    // Orders across every stage; the received ones put their receipts on the ledger.
    void make_orders(int budget) {
        // Without an explicit count there is one order per hundred ledger rows, but at least 20: a
        // million events give 10,000 orders, 500 events give 20.
        const int count = spec.orders.value_or(std::max(20, spec.events / 100));
        Insert order(conn,
                     "INSERT INTO purchase_order (channel, status, ordered_date, delivered_date, shipping_cost, "
                     "notes, sent_date, wallet_address, payment_hash, paid_date, expected_ship_date, "
                     "tracking_number, payment_asset, supplier_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        Insert line(conn,
                    "INSERT INTO order_line (order_id, product_id, qty_kits, vials_per_kit, unit_cost, line_total) "
                    "VALUES (?,?,?,?,?,?)");
        const std::array<double, 6> kits = {0.5, 1, 1, 2, 3, 5};
        const std::array<const char*, 4> assets = {"BTC", "USDT", "USDC", "ETH"};
        // Indexed by stage. Stages 1 to 3 share the text "Ordered" and differ only in which of the
        // later date and payment columns are filled.
        const std::array<const char*, 6> status = {"Draft", "Ordered", "Ordered", "Ordered", "Shipped", "Received"};
        for (int n = 0; n < count; ++n) {
            const int ordered = rng.below(spec.days);
            const int age = spec.days - ordered;
            // Stage reached: 0 Draft, 1 Sent, 2 Awaiting payment, 3 Paid, 4 Shipped, 5 Received.
            int stage = 5;
            // Recent orders may still be under way. Up to 15 days old they reach stage 4 at most,
            // from 16 to 44 days any stage, and older ones are received apart from about 4% left
            // as drafts.
            if (age < 45) stage = rng.below(age > 15 ? 6 : 5);
            else if (rng.chance(0.04)) stage = 0;
            const bool legacy = stage == 5 && rng.chance(0.1);  // recorded before the stepper existed
            // Each date builds on the one before, so sent, paid, shipped and delivered run in
            // order until a mistyped delivery breaks it.
            const int sent = ordered + rng.below(2);
            const int paid = sent + rng.between(0, 4);
            const int ship = paid + rng.between(1, 5);
            int delivered = ship + rng.between(2, 10);
            if (stage == 5 && rng.chance(0.01)) delivered = ordered - rng.between(1, 30);  // mistyped
            else if (stage == 5 && rng.chance(0.01)) delivered += 365;                   // mistyped year

            // About one order in twenty has no supplier. The pointer goes into the suppliers
            // vector, which doesn't grow any more at this point.
            const Supplier* supplier =
                suppliers.empty() || rng.chance(0.05) ? nullptr
                                                      : &suppliers[std::size_t(rng.below(int(suppliers.size())))];
            QByteArray channel = rng.chance(0.1) ? QByteArray() : QByteArray(rng.pick(CHANNELS));
            order.opt_text(channel);
            if (rng.chance(0.02)) order.null(); else order.text(status[std::size_t(stage)]);
            order.text(day(ordered));
            if (stage == 5) order.text(day(delivered)); else order.null();
            order.real(rng.between(0, 60)).null();
            // Both branches must bind exactly the seven columns from sent_date to payment_asset,
            // or the supplier id after them would land in the wrong column.
            if (legacy) {
                order.null().null().null().null().null().null().null();
            } else {
                // From here on each column is filled only once the order has reached the stage
                // that sets it, and is NULL before.
                if (stage >= 1) order.text(day(sent)); else order.null();
                if (stage >= 2) order.text("bc1q" + QByteArray::number(n)); else order.null();
                if (stage >= 3) order.text("0x" + QByteArray::number(n * 7919)).text(day(paid));
                else order.null().null();
                if (stage >= 3 && rng.chance(0.8)) order.text(day(ship)); else order.null();
                if (stage >= 4) order.text("TRK" + QByteArray::number(n)); else order.null();
                if (stage >= 3) order.text(rng.pick(assets)); else order.null();
            }
            // The row id from run() is needed by the order's lines and by its receipts on the
            // ledger, so the order goes in first.
            order.opt_integer(supplier ? supplier->id : 0);
            const std::int64_t order_id = order.run();

            const int lines = rng.between(1, 3);
            for (int k = 0; k < lines; ++k) {
                const bool product_less = rng.chance(0.02);
                const std::int64_t product =
                    product_less || products.empty() ? 0 : products[std::size_t(rng.below(int(products.size())))];
                const double qty = rng.pick(kits);
                const double unit = rng.between(100, 900);
                const double roll = rng.unit();
                // Kit size is NULL, 0 and 5 for about 5% of lines each, and 10 for the rest, so
                // code that reads it meets the missing and zero cases.
                std::optional<double> per_kit = roll < 0.05 ? std::nullopt
                                                : roll < 0.10 ? std::optional(0.0)
                                                : roll < 0.15 ? std::optional(5.0)
                                                              : std::optional(10.0);
                line.integer(order_id).opt_integer(product).real(qty);
                if (per_kit) line.integer(std::int64_t(*per_kit)); else line.null();
                line.real(unit).real(qty * unit);
                line.run();
                // Only received lines that name a product reach the ledger. The budget limits
                // these receipts, not the orders, which are inserted in full even when the ledger
                // has no room left.
                if (stage == 5 && product && int(events.size()) < budget) {
                    Event e;
                    e.day = e.sort_day = delivered;
                    e.product_id = product;
                    e.type = RESTOCK;
                    e.status = CLOSED;
                    e.order_id = order_id;
                    // With no channel the label is index 2, "Supplier".
                    e.source = channel.isNull() ? 2 : source_of(channel);
                    // The stored kit size may be NULL or 0, so the app's own function turns it
                    // into the vials per kit used for the receipt.
                    e.qty_in = qty * orders::vials_per_kit(per_kit);
                    events.push_back(e);
                }
            }
        }
    }

    // Fills the ledger up to the requested number of rows: a starting balance on day 0 for each
    // product while there is room, then order receipts, then random events for what remains. With
    // no products there are no events at all.
    void make_ledger() {
        const int budget = std::max(0, spec.events);
        if (!products.empty()) {
            for (std::int64_t p : products) {
                if (int(events.size()) >= budget) break;
                Event e;
                e.product_id = p;
                e.type = STARTING_BALANCE;
                e.status = CLOSED;
                e.source = 0;
                e.qty_in = rng.between(0, 40);
                events.push_back(e);
            }
        }
        make_orders(budget);
        while (int(events.size()) < budget && !products.empty()) events.push_back(random_event());
        // Insertion order follows entry day, so a late row gets a higher id than rows with a later
        // date. A stable sort keeps rows of the same day in the order they were made, which puts
        // starting balances ahead of other day 0 rows and keeps the result the same with any
        // library.
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.sort_day < b.sort_day; });
        write_events();
    }

    // Draws one ledger row of any kind but a starting balance. It needs at least one product,
    // which the caller's loop checks.
    Event random_event() {
        Event e;
        e.day = rng.below(spec.days);
        // Only the position in the ledger moves; the date written is still the event's own day.
        e.sort_day = rng.chance(0.03) ? e.day + rng.between(1, 20) : e.day;  // entered late
        // About one row in a thousand takes an id one to five past the last product's, so it
        // matches no generated product.
        e.product_id = rng.chance(0.001) ? products.back() + 1 + rng.below(5)  // a product since merged away
                                         : products[std::size_t(rng.below(int(products.size())))];
        const bool has_person = !persons.empty();
        // Gives 0 when there are no persons, which is written as NULL.
        auto person = [&] { return has_person ? persons[std::size_t(rng.below(int(persons.size())))] : 0; };
        // One draw picks the kind through rising limits. The shares are the gaps between them: 4%
        // restock, 3% adjustment in, 52% delivery, 3% adjustment out, 2% borrowed, 16% fulfillment
        // and 20% reserve.
        const double roll = rng.unit();
        if (roll < 0.04) {
            e.type = RESTOCK;
            const double s = rng.unit();
            // About 70% closed, 20% pending, 5% without a status and 5% open.
            e.status = s < 0.70 ? CLOSED : s < 0.90 ? PENDING : s < 0.95 ? NO_STATUS : OPEN;
            e.qty_in = 10.0 * rng.between(2, 6);
            // Gives 2 to 5: the plain supplier label or one of the three channels.
            e.source = 2 + rng.below(int(CHANNELS.size()) + 1);
            if (!suppliers.empty()) e.supplier_id = suppliers[std::size_t(rng.below(int(suppliers.size())))].id;
        } else if (roll < 0.07) {
            e.type = ADJUSTMENT_IN;
            e.status = rng.chance(0.1) ? NO_STATUS : CLOSED;
            e.qty_in = rng.between(1, 5);
        } else if (roll < 0.59) {
            e.type = DELIVER_USE;
            e.status = rng.chance(0.05) ? NO_STATUS : CLOSED;
            e.qty_out = rng.chance(0.1) ? 0.5 : rng.between(1, 4);
            e.person_id = person();
        } else if (roll < 0.62) {
            e.type = ADJUSTMENT_OUT;
            e.status = CLOSED;
            e.qty_out = rng.between(1, 3);
        } else if (roll < 0.64) {
            e.type = BORROWED_TRANSFER;
            e.status = CLOSED;
            e.qty_out = rng.between(1, 2);
            e.person_id = person();
        } else if (roll < 0.80) {
            e.type = FULFILLMENT_USE;
            e.status = CLOSED;
            e.qty_out = 1;
            e.source = 1;
            e.person_id = person();
        } else {
            e.type = RESERVE_OWED;
            e.person_id = person();
            e.qty_reserved = rng.between(1, 4);
            const double s = rng.unit();
            // About 60% of reserves are closed and released in full. The others stay open or have
            // no status, and may be partly released.
            if (s < 0.60) {
                e.status = CLOSED;
                e.qty_released = e.qty_reserved;
            } else {
                e.status = s < 0.95 ? OPEN : NO_STATUS;
                // Stays below the reserved amount: a reserve of 4 releases 0 to 3.
                if (rng.chance(0.3)) e.qty_released = rng.below(int(e.qty_reserved));
                if (rng.chance(0.02)) e.qty_released = e.qty_reserved + 2;  // released twice
                // About 30% are 1, 35% are 0 and 35% stay NULL. Only those set to 1 can get a due
                // date, 7 to 60 days after the event.
                e.borrowable = rng.chance(0.3) ? 1 : rng.chance(0.5) ? 0 : -1;
                if (e.borrowable == 1 && rng.chance(0.9)) e.due_day = e.day + rng.between(7, 60);
            }
        }
        return e;
    }

    // Sales to clients (a few linked to a delivery), purchases of orders and expenses.
    void make_transactions() {
        if (spec.transactions <= 0) return;
        Insert ins(conn,
                   "INSERT INTO finance_txn (txn_date, kind, amount_usd, method, btc_amount, person_id, order_id, "
                   "category, notes) VALUES (?,?,?,?,?,?,?,?,?)");
        const std::array<const char*, 5> methods = {"cash", "Zelle", "Venmo", "BTC", "PayPal"};
        const std::array<const char*, 4> categories = {"shipping/postage", "supplies", "software/subscriptions",
                                                       "labels"};
        // Read from the table, so the orders must already be inserted.
        const std::int64_t orders = conn.scalar("SELECT count(*) FROM purchase_order")->as_integer().value_or(0);
        for (int n = 0; n < spec.transactions; ++n) {
            const double roll = rng.unit();
            ins.text(day(rng.below(spec.days)));
            // Without orders there is nothing for a purchase to point at, so every row becomes a
            // sale. Each branch must bind the eight columns that follow the date.
            if (roll < 0.80 || orders == 0) {
                const char* method = rng.pick(methods);
                ins.text("sale").real(rng.between(40, 900)).text(method);
                if (QByteArray(method) == "BTC") ins.real(rng.between(1, 900) / 1e6); else ins.null();
                ins.opt_integer(persons.empty() ? 0 : persons[std::size_t(rng.below(int(persons.size())))])
                    .null()
                    .null()
                    .null();
            } else if (roll < 0.90) {
                ins.text("purchase").real(rng.between(100, 5000)).text("BTC").real(rng.between(1, 9000) / 1e6);
                // Takes order ids to run from 1 to the count, as they do when the orders went into
                // an empty table.
                ins.null().integer(1 + rng.below(int(orders))).null().null();
            } else {
                ins.text("expense").real(rng.between(5, 300)).text(rng.pick(methods)).null().null().null();
                ins.text(rng.pick(categories)).text("generated");
            }
            ins.run();
        }
    }

    // Stacks, ladders, backfilled deliveries and referrals, on their own stream.
    void make_client_book() {
        // A separate generator lets these optional parts be switched on or resized without
        // changing any row drawn from rng. The unsigned arithmetic may wrap, which is well
        // defined; seed 1 gives 7936.
        Rng book(spec.seed * 7919u + 17u);
        std::vector<std::int64_t> ladders;
        if (spec.ladders > 0) {
            Insert tpl(conn, "INSERT INTO dose_template (name) VALUES (?)");
            Insert step(conn, "INSERT INTO dose_step (template_id, week_start, weekly_dose_mg) VALUES (?,?,?)");
            for (int i = 1; i <= spec.ladders; ++i) {
                tpl.text(QStringLiteral("Ladder %1").arg(i).toUtf8());
                const std::int64_t id = tpl.run();
                const int steps = book.between(3, 5);
                double dose = book.between(1, 8) / 4.0;
                for (int k = 0; k < steps; ++k) {
                    // Steps start at weeks 1, 5, 9 and so on, and each dose is half as large
                    // again: 2, then 3, then 4.5.
                    step.integer(id).integer(1 + 4 * k).real(dose);
                    step.run();
                    dose *= 1.5;
                }
                ladders.push_back(id);
            }
        }
        // Binds two columns, the ladder and its start date, whichever way the draw goes, so
        // callers can carry on with the next column. It serves both the person update and the
        // stack insert, which list these two side by side.
        auto ladder = [&](Insert& ins) {
            if (!ladders.empty() && book.chance(spec.ladder_share))
                ins.integer(ladders[std::size_t(book.below(int(ladders.size())))])
                    .text(day(spec.days - book.between(1, 150)));
            else
                ins.null().null();
        };
        if (!ladders.empty() && spec.ladder_share > 0) {
            Insert upd(conn, "UPDATE person SET dose_template_id = ?, titration_start_date = ? WHERE id = ?");
            for (std::int64_t p : persons) {
                ladder(upd);
                upd.integer(p).run();
            }
        }
        if (spec.max_stack_items > 0 && !products.empty()) {
            Insert item(conn,
                        "INSERT INTO stack_item (person_id, product_id, weekly_dose_mg, kit_tier, current_vials, "
                        "last_opened_date, dose_template_id, titration_start_date) VALUES (?,?,?,?,?,?,?,?)");
            const std::array<const char*, 3> tiers = {"Unit", "Half", "Full"};
            for (std::int64_t p : persons) {
                // Gives 0 to max_stack_items, so some persons have no stack. Backfilled deliveries
                // below are counted the same way.
                const int n = book.below(spec.max_stack_items + 1);
                for (int k = 0; k < n; ++k) {
                    item.integer(p)
                        .integer(products[std::size_t(book.below(int(products.size())))])
                        .real(book.between(1, 40) / 4.0)
                        .text(book.pick(tiers))
                        .real(book.between(0, 8))
                        .text(day(spec.days - book.between(1, 60)));
                    ladder(item);
                    item.run();
                }
            }
        }
        if (spec.backfill_per_person > 0 && !products.empty()) {
            Insert bf(conn,
                      "INSERT INTO client_backfill (person_id, product_id, delivered_date, vials) VALUES (?,?,?,?)");
            for (std::int64_t p : persons) {
                const int n = book.below(spec.backfill_per_person + 1);
                for (int k = 0; k < n; ++k)
                    bf.integer(p)
                        .integer(products[std::size_t(book.below(int(products.size())))])
                        .text(day(book.below(spec.days)))
                        .real(book.between(1, 6))
                        .run();
            }
        }
        if (spec.referrals && !persons.empty()) {
            Insert upd(conn,
                       "UPDATE person SET referrer_id = ?, expected_start_date = ?, created_at = ? WHERE id = ?");
            for (std::int64_t p : persons) {
                if (book.chance(0.4)) upd.integer(persons[std::size_t(book.below(int(persons.size())))]);
                else upd.null();
                // Expected starts lie 1 to 30 days past the dataset's "today", while the creation
                // date falls within the ledger's days.
                if (book.chance(0.3)) upd.text(day(spec.days + book.between(1, 30))); else upd.null();
                upd.text(day(book.below(spec.days))).integer(p).run();
            }
        }
    }

    // Writes the sorted events in order and turns the in-memory markers into NULL: 0 for ids, -1
    // for source, due day and borrowable, and NO_STATUS.
    void write_events() {
        Insert ins(conn,
                   "INSERT INTO inventory_event (event_date, product_id, movement_type, person_id, source_label, "
                   "qty_in, qty_out, qty_reserved, qty_released, due_date, status, borrowable, notes, order_id, "
                   "source_supplier_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        for (const Event& e : events) {
            ins.text(day(e.day)).integer(e.product_id).text(MOVEMENT_NAMES[e.type]).opt_integer(e.person_id);
            if (e.source < 0) ins.null(); else ins.text(sources[std::size_t(e.source)]);
            ins.real(e.qty_in).real(e.qty_out).real(e.qty_reserved).real(e.qty_released);
            if (e.due_day < 0) ins.null(); else ins.text(day(e.due_day));
            if (e.status == NO_STATUS) ins.null(); else ins.text(STATUS_NAMES[e.status]);
            if (e.borrowable < 0) ins.null(); else ins.integer(e.borrowable);
            // Only order receipts carry a note, such as "order #12".
            if (e.order_id) ins.text("order #" + QByteArray::number(qlonglong(e.order_id))); else ins.null();
            ins.opt_integer(e.order_id).opt_integer(e.supplier_id);
            ins.run();
        }
    }
};

}  // namespace

// The day after the last ledger day, whose index is days - 1. For TEN_YEARS the ledger ends on
// 2025-12-30 and this is 2025-12-31.
QDate dataset_today(const DatasetSpec& spec) { return spec.first_day.addDays(spec.days); }

// One unit of work for everything spares SQLite a commit per row. Step order matters: suppliers
// and persons pick products, the ledger needs all three, and transactions count the orders the
// ledger step inserted.
void make_dataset(db::Connection& conn, const DatasetSpec& spec) {
    db::UnitOfWork unit(conn);
    Generator gen(conn, spec);
    gen.make_products();
    gen.make_suppliers();
    gen.make_persons();
    gen.make_ledger();
    gen.make_transactions();
    gen.make_client_book();
    unit.commit();
}

// Lets callers write the text columns as a braced list.
void bare_scan(db::Connection& conn, const QString& sql, std::initializer_list<int> texts, const db::Params& params) {
    bare_scan(conn, sql, std::vector<int>(texts), params);
}

// Steps through the result and reads every column once, with no other work, which shows what
// reading the rows costs by itself. Columns listed in texts are read as views, all others as
// numbers.
void bare_scan(db::Connection& conn, const QString& sql, const std::vector<int>& texts, const db::Params& params) {
    db::Statement rows(conn, sql, params);
    const int columns = rows.column_count();
    std::vector<bool> is_text(std::size_t(std::max(columns, 0)), false);
    // Indexes outside the result are ignored.
    for (int c : texts)
        if (c >= 0 && c < columns) is_text[std::size_t(c)] = true;
    double sum = 0;
    std::size_t bytes = 0;
    while (rows.step())
        for (int c = 0; c < columns; ++c) {
            if (is_text[std::size_t(c)]) bytes += rows.text_view(c).size();
            else sum += rows.real(c);
        }
    // Keeps the compiler from dropping the reads because nothing uses their totals.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
}

// Builds a new database and returns its path. The name holds only events, products and seed, so
// specs that differ in other fields share a path and replace each other's file.
QString make_dataset_file(const QString& dir, const DatasetSpec& spec) {
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(
        QStringLiteral("dataset-%1-%2-%3.db").arg(spec.events).arg(spec.products).arg(spec.seed));
    // A journal or WAL left from an earlier database could be applied to the new file under the
    // same name, so these go as well.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + suffix);
    auto conn = db::connect(path);
    db::init_db(*conn);
    db::migrate(*conn);
    make_dataset(*conn, spec);
    return path;
}

// Scans the whole ledger in date order but reads only the columns each kind of row calls for, as a
// replay of stock would, without keeping any balances.
void replay_scan(db::Connection& conn) {
    using namespace std::string_view_literals;
    // Column positions, which must follow the order of the SELECT list.
    enum { PRODUCT, TYPE, STATUS, QTY_IN, QTY_OUT, QTY_RESERVED, QTY_RELEASED, BORROWABLE, DUE_DATE };
    db::Statement rows(conn,
                       "SELECT product_id, movement_type, status, qty_in, qty_out, qty_reserved, qty_released, "
                       "borrowable, due_date FROM inventory_event ORDER BY event_date, id");
    double sum = 0;
    std::size_t bytes = 0;
    while (rows.step()) {
        sum += rows.real(PRODUCT);
        const std::string_view status = rows.text_view(STATUS);
        // A pending restock needs only its incoming quantity; its outgoing and reserve columns are
        // not read.
        if (status == "Pending"sv && rows.text_view(TYPE) == "restock"sv) {
            sum += rows.real(QTY_IN);
            continue;
        }
        sum += rows.real(QTY_IN) + rows.real(QTY_OUT);
        // Closed rows need no reserve figures. Rows that are open, pending or without a status go
        // on to them, and the due date is read only when borrowable is set.
        if (status == "Closed"sv) continue;
        sum += rows.real(QTY_RESERVED) + rows.real(QTY_RELEASED);
        if (rows.real(BORROWABLE) != 0.0) bytes += rows.text_view(DUE_DATE).size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
}

// With orders left empty, make_orders works out 10,000 from the event count.
const DatasetSpec TEN_YEARS = {
    .events = 1000000,
    .products = 150,
    .seed = 1,
    .orders = {},
    .suppliers = 8,
    .persons = 2000,
    .first_day = QDate(2016, 1, 1),
    .days = 3652,
    .transactions = 200000,
};

namespace {

// Tells whether a kept file can stand in for this spec. It compares the schema version first and
// then four row counts, so changing the seed, days or suppliers alone doesn't cause a rebuild. An
// exception, such as one for a missing table, counts as no match.
bool matches(const QString& path, const DatasetSpec& spec) {
    try {
        auto conn = db::connect(path);
        auto count = [&](const char* table) {
            return conn->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table))->as_integer().value_or(-1);
        };
        // A file kept from an older build lacks what later steps add (the change counts among
        // them), and measuring it would time the old program.
        return db::schema_version(*conn) == db::SCHEMA_VERSION && count("inventory_event") == spec.events && count("finance_txn") == spec.transactions &&
               count("person") == spec.persons && count("product") == spec.products;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Returns the path of a database kept beside the program, generating it on first use or when the
// kept one doesn't match. The application object must exist already, since its directory is asked
// for.
QString kept_dataset_file(const QString& name, const DatasetSpec& spec) {
    const QDir cache(QCoreApplication::applicationDirPath() + "/bench-data");
    const QString path = cache.filePath(name);
    if (QFileInfo::exists(path) && matches(path, spec)) return path;
    std::fprintf(stderr, "generating the dataset %s (once)\n", qUtf8Printable(path));
    QDir().mkpath(cache.path());
    // The new file is built in a temporary directory inside the cache, so an interrupted run never
    // leaves a half-filled database under the final name, and the move stays on one file system.
    // The directory is deleted when this function ends.
    QTemporaryDir work(cache.filePath("making-XXXXXX"));
    const QString made = make_dataset_file(work.path(), spec);
    // QFile::rename refuses to replace an existing file, so the outdated one has to go first.
    QFile::remove(path);
    if (!QFile::rename(made, path)) std::fprintf(stderr, "could not keep the dataset at %s\n", qUtf8Printable(path));
    return path;
}

QString ten_year_dataset_file() { return kept_dataset_file(QStringLiteral("startup-10y.db"), TEN_YEARS); }

}  // namespace cw::bench
