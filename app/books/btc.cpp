/*
 * Works out realized and unrealized bitcoin gains by replaying the disposals against the acquired
 * lots. A read loads the rows once, match_lots copies the lots into working records, and LotPicker
 * names the lot each slice comes from. The slices add up to disposal results, which gains_of
 * narrows to a period and comparison_of repeats for the methods in METHODS. No gain is stored: the
 * figures are recomputed from the two tables on each call, so an edited or deleted row shows in
 * the next one. The writes at the end check their input first and then change the tables inside a
 * unit of work.
 */
#include "app/books/btc.h"

#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/text.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace cw::btc {

// The first entry must stay 'fifo': comparison_of takes the front of its results as the FIFO
// figure that savings are measured from, and it needs at least one entry to have a lowest.
const QStringList METHODS = {QStringLiteral("fifo"), QStringLiteral("lifo"), QStringLiteral("hifo")};

namespace {

const QString FIFO = QStringLiteral("fifo");
const QString LIFO = QStringLiteral("lifo");
const QString HIFO = QStringLiteral("hifo");

// Transactions imported between two steps of the import's progress.
constexpr std::int64_t IMPORT_ROWS_PER_STEP = 256;

// An unknown name comes back in lower case rather than being refused; LotPicker then falls through
// to the FIFO choice, while gains_of still reports the name as given.
QString method_or_fifo(const QString& method) {
    const QString m = method.toLower();
    return m.isEmpty() ? FIFO : m;
}

// Empty text is as good as no date: it limits nothing and lies in no period but 'all'.
std::optional<QString> date_of(const db::Row& row, const QString& column) {
    return text::non_blank(row.value_or_null(column).as_text());
}

// A NULL, a column the row lacks or a value that does not read as a number counts as 0, so a lot
// without an amount offers nothing to a disposal.
double real_of(const db::Row& row, const QString& column) {
    return row.value_or_null(column).as_real().value_or(0.0);
}

// USD per BTC of a whole amount; 0 for an amount of 0, which has no rate.
double per_btc(double usd, double btc) { return btc == 0 ? 0.0 : usd / btc; }

// A lot as matching uses it up. Only `remaining` changes while disposals are replayed; the rate is
// fixed at the start, so the cost of a slice does not depend on how much was taken before it.
struct WorkingLot {
    std::int64_t id = 0;
    std::optional<QString> acquired{};
    std::optional<QDate> day{};  // `acquired` read as a day, once
    double btc = 0;
    double rate = 0;  // the whole lot's USD per BTC: a partly used lot keeps it
    double remaining = 0;
};

// The lots in the order every method starts from: by acquired date (a missing date first),
// then id, so the lots a disposal may draw on (those acquired on or before its day, and those
// without a date) are always a prefix of it. Over that order a tree of the lots with BTC left
// gives the one the method takes next within any prefix: the first (FIFO), the last (LIFO), or
// the highest whole-lot USD per BTC, the earliest among equals (HIFO). So each slice costs a
// look-up, not a filter and sort of every lot for every disposal.
class LotPicker {
public:
    // Keeps a reference to the caller's vector and indexes into it, so the vector must outlive the
    // picker and must not grow, shrink or be reordered while the picker is in use. Whoever lowers
    // a lot's `remaining` must call settle afterwards.
    LotPicker(std::vector<WorkingLot>& lots, const QString& method) : lots_(lots), method_(method) {
        for (std::size_t i = 0; i < lots.size(); ++i) order_.push_back(i);
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            const WorkingLot& x = lots[a];
            const WorkingLot& y = lots[b];
            if (x.acquired.has_value() != y.acquired.has_value()) return !x.acquired.has_value();
            // Comparing text gives date order because the dates are ISO text. eligible relies on
            // the same comparison, so the two must change together.
            if (x.acquired != y.acquired) return *x.acquired < *y.acquired;
            return x.id < y.id;
        });
        while (leaves_ < order_.size()) leaves_ *= 2;
        // A binary tree in one array: the root is 1, the children of n are 2n and 2n + 1, and slot
        // 0 is unused. Three lots give leaves_ = 4 and 8 slots, with the lots at 4 to 6 and slot 7
        // staying NONE. With no lots, leaves_ stays 1 and the tree holds only NONE.
        tree_.assign(2 * leaves_, NONE);
        for (std::size_t p = 0; p < order_.size(); ++p)
            if (lots[order_[p]].remaining > TOLERANCE) tree_[leaves_ + p] = static_cast<std::ptrdiff_t>(p);
        // Runs from the last inner node down to the root, so both children are final before their
        // parent is worked out.
        for (std::size_t n = leaves_ - 1; n > 0; --n) tree_[n] = better(tree_[2 * n], tree_[2 * n + 1]);
    }

    // How many lots, from the front of the order, a disposal on `date` may draw on.
    std::size_t eligible(const std::optional<QString>& date) const {
        // A disposal without a date cannot rule out a lot, so it may draw on all of them.
        if (!date) return order_.size();
        // The binary search needs the lots that pass to come before those that fail, which the
        // constructor's sort provides. With lots dated none, 2023-01-05, 2023-03-01 and
        // 2023-06-10, a disposal on 2023-03-01 gets 3, its own day included.
        const auto end = std::partition_point(order_.begin(), order_.end(), [&](std::size_t i) {
            return !lots_[i].acquired || *lots_[i].acquired <= *date;
        });
        return static_cast<std::size_t>(end - order_.begin());
    }

    // The position of the lot the method takes next among the first `n` of the order with BTC
    // left, if any.
    std::optional<std::size_t> next(std::size_t n) const {
        std::ptrdiff_t best = NONE;
        // Climbs from both ends of the half-open leaf range, taking a node whenever its parent
        // would reach outside the range. With leaves_ = 4 and n = 3 it starts at 4 and 7, takes
        // leaf 6, moves up to 2 and 3, takes node 2 for positions 0 and 1, and stops. For n = 0
        // the loop does not run and no lot is found.
        for (std::size_t lo = leaves_, hi = leaves_ + n; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1) best = better(best, tree_[lo++]);
            if (hi & 1) best = better(best, tree_[--hi]);
        }
        if (best == NONE) return std::nullopt;
        return static_cast<std::size_t>(best);
    }

    // Turns a position in the sorted order into the caller's own lot, not a copy, so that
    // match_lots can lower its `remaining`.
    WorkingLot& at(std::size_t position) { return lots_[order_[position]]; }

    // Takes the lot at `position` out once it has no more than the tolerance left.
    void settle(std::size_t position) {
        // A partly used lot needs no change in the tree, because the choice rests on position and
        // rate and neither moves as BTC is taken.
        if (at(position).remaining > TOLERANCE) return;
        std::size_t n = leaves_ + position;
        tree_[n] = NONE;
        // Only the ancestors of the emptied leaf can hold its position, so redoing that one path
        // up to the root is enough.
        for (n /= 2; n > 0; n /= 2) tree_[n] = better(tree_[2 * n], tree_[2 * n + 1]);
    }

private:
    static constexpr std::ptrdiff_t NONE = -1;

    // Of two positions in the order, the one the method takes first.
    std::ptrdiff_t better(std::ptrdiff_t a, std::ptrdiff_t b) const {
        // NONE loses to a real position, so emptied lots and unused leaves drop out. For rates of
        // 30,000, 45,000 and 45,000 at positions 0, 1 and 2, FIFO picks 0, LIFO picks 2 and HIFO
        // picks 1, since equal rates fall through to the smaller position.
        if (a == NONE) return b;
        if (b == NONE) return a;
        if (method_ == LIFO) return std::max(a, b);
        if (method_ == HIFO) {
            const double ra = lots_[order_[static_cast<std::size_t>(a)]].rate;
            const double rb = lots_[order_[static_cast<std::size_t>(b)]].rate;
            if (ra != rb) return ra > rb ? a : b;
        }
        return std::min(a, b);
    }

    std::vector<WorkingLot>& lots_;
    QString method_;
    std::vector<std::size_t> order_;  // indexes into lots_, in the starting order
    std::size_t leaves_ = 1;
    std::vector<std::ptrdiff_t> tree_;  // positions in order_; NONE where no lot has BTC left
};

// Basis, term figures and the slice list grow together here, so they agree with one another. The
// fields left out of the initializer are 0, so a slice adds to one holding period and leaves the
// other alone. The disposal's own gain is set later, by match_lots.
void add_slice(DisposalResult& d, const LotSlice& s) {
    const double gain = s.proceeds - s.basis;
    if (s.long_term)
        d.terms += {.long_term_gain = gain, .long_term_proceeds = s.proceeds, .long_term_basis = s.basis};
    else
        d.terms += {.short_term_gain = gain, .short_term_proceeds = s.proceeds, .short_term_basis = s.basis};
    d.basis += s.basis;
    d.lots.push_back(s);
}

// A parse failure is swallowed so that the caller's sentence is the one reported for a text that
// is no date and for a day out of range alike. The result is the parsed day written again as ISO,
// not the text typed, because stored dates are later sorted and compared as text.
QString day_or_refuse(const QString& text, const char* sentence) {
    std::optional<QDate> day;
    try {
        day = dates::to_date(text);
    } catch (const std::invalid_argument&) {
    }
    if (!day || !dates::in_iso_range(*day)) throw std::invalid_argument(sentence);
    return dates::iso(*day);
}

// The sign is judged here rather than in numbers::checked, so zero and negative amounts are
// refused with the same sentence.
double above_zero(double value, const QString& what) {
    if (numbers::checked(value, what, numbers::Sign::Any) <= 0)
        throw std::invalid_argument((what + QStringLiteral(" must be above zero.")).toStdString());
    return value;
}

std::optional<QString> trimmed(const std::optional<QString>& text) {
    return text ? text::trimmed_or_none(*text) : std::nullopt;
}

}  // namespace

// Adds field by field, so the two holding periods stay apart both when slices join a disposal and
// when disposals join a period.
TermFigures& TermFigures::operator+=(const TermFigures& o) {
    short_term_gain += o.short_term_gain;
    long_term_gain += o.long_term_gain;
    short_term_proceeds += o.short_term_proceeds;
    short_term_basis += o.short_term_basis;
    long_term_proceeds += o.long_term_proceeds;
    long_term_basis += o.long_term_basis;
    return *this;
}

namespace {

bool held_long(const std::optional<QDate>& from, const std::optional<QDate>& to) {
    if (!from || !to) return false;
    // A year and a day: on the anniversary itself the BTC is still short-term.
    const int day = from->month() == 2 && from->day() == 29 ? 28 : from->day();
    // Strictly later: BTC acquired on 2023-03-10 is short-term when disposed of on 2024-03-10 and
    // long-term from 2024-03-11.
    return *to > QDate(from->year() + 1, from->month(), day);
}

}  // namespace

// Parses both dates and applies the rule that matching uses; match_lots calls held_long directly
// because it has already parsed its days.
bool long_term(const std::optional<QString>& acquired, const std::optional<QString>& disposed) {
    return held_long(dates::to_date_or_none(acquired), dates::to_date_or_none(disposed));
}

std::vector<db::Row> lots(db::Connection& conn) {
    return conn.query("SELECT * FROM btc_lot ORDER BY acquired_date, id");
}

// The order matters to match_lots: an earlier row uses up lots before a later one gets its turn,
// so another order can change the gain of each disposal.
std::vector<db::Row> disposals(db::Connection& conn) {
    return conn.query("SELECT * FROM btc_disposal ORDER BY disposed_date, id");
}

// Take lot 1 of 1 BTC for $20,000 on 2022-01-10, lot 2 of 1 BTC for $40,000 on 2023-05-01, and a
// disposal of 1.5 BTC for $75,000 on 2023-06-01. FIFO takes all of lot 1 (basis 20,000, proceeds
// 50,000, long-term) and half of lot 2 (basis 20,000, proceeds 25,000, short-term). The gain is
// $35,000, and 0.5 BTC with a basis of $20,000 stays held.
Matched match_lots(const std::vector<db::Row>& lot_rows, const std::vector<db::Row>& disp_rows, const QString& method) {
    const QString m = method_or_fifo(method);
    std::vector<WorkingLot> lots;
    lots.reserve(lot_rows.size());
    for (const db::Row& r : lot_rows) {
        const double btc = real_of(r, "btc_amount");
        const std::optional<QString> acquired = date_of(r, "acquired_date");
        lots.push_back({.id = r.integer("id"),
                        .acquired = acquired,
                        .day = dates::to_date_or_none(acquired),
                        .btc = btc,
                        .rate = per_btc(real_of(r, "usd_cost"), btc),
                        .remaining = btc});
    }

    // Built only once the vector is full, since the picker refers to it and ranks the lots as they
    // stand at this moment.
    LotPicker picker(lots, m);
    Matched out;
    out.disposals.reserve(disp_rows.size());
    for (const db::Row& r : disp_rows) {
        DisposalResult d{.id = r.integer("id"),
                         .date = date_of(r, "disposed_date"),
                         .btc = real_of(r, "btc_amount"),
                         .proceeds = real_of(r, "usd_proceeds"),
                         .txn_id = r.value_or_null("txn_id").as_integer()};
        const double rate = per_btc(d.proceeds, d.btc);
        const std::optional<QDate> day = dates::to_date_or_none(d.date);
        double to_cover = d.btc;
        const std::size_t eligible = picker.eligible(d.date);
        // Each round either covers the rest of the disposal or empties a lot, so the loop ends
        // after at most one round more than there are eligible lots.
        while (to_cover > TOLERANCE) {
            const std::optional<std::size_t> position = picker.next(eligible);
            if (!position) break;
            WorkingLot* lot = &picker.at(*position);
            const double take = std::min(to_cover, lot->remaining);
            add_slice(d, {.lot_id = lot->id,
                          .btc = take,
                          .acquired = lot->acquired,
                          .basis = take * lot->rate,
                          .proceeds = take * rate,
                          .long_term = held_long(lot->day, day)});
            lot->remaining -= take;
            to_cover -= take;
            // Must follow the subtraction. An emptied lot left in the tree would be picked again
            // with nothing to take, and the loop would never end.
            picker.settle(*position);
        }
        if (to_cover > TOLERANCE) {
            d.uncovered_btc = to_cover;
            // The remainder keeps its share of the proceeds, so the slices still account for the
            // disposal's whole value. If 0.3 BTC of a 1 BTC disposal worth $50,000 finds no lot,
            // this slice has proceeds and gain of $15,000.
            add_slice(d, {.btc = to_cover, .proceeds = to_cover * rate});
        }
        d.gain = d.proceeds - d.basis;
        out.disposals.push_back(std::move(d));
    }

    // Walks the lots in the order of the rows passed in, not the picker's order, so holdings come
    // out in the caller's order.
    for (const WorkingLot& l : lots)
        if (l.remaining > TOLERANCE)
            out.holdings.push_back(
                {.id = l.id, .acquired = l.acquired, .btc_remaining = l.remaining, .basis_remaining = l.remaining * l.rate});
    return out;
}

namespace {

// Every lot and disposal, read once for all the matchings of one call.
struct History {
    std::vector<db::Row> lots;
    std::vector<db::Row> disposals;
};

// Only the columns matching and the page read: notes and stamps stay on disk.
History history(db::Connection& conn) {
    // match_lots and gains_page rely on these column names. A column dropped here that is read
    // through value_or_null would count as NULL without an error and quietly change the figures.
    // The disposal order also decides who draws on the lots first.
    return {conn.query("SELECT id, acquired_date, btc_amount, usd_cost, source, txn_id FROM btc_lot "
                       "ORDER BY acquired_date, id"),
            conn.query("SELECT id, disposed_date, btc_amount, usd_proceeds, txn_id FROM btc_disposal "
                       "ORDER BY disposed_date, id")};
}

RealizedGains gains_of(const History& h, const finance::Period& period, const QString& method) {
    // The whole history is matched, so earlier spends have used their lots whatever the period.
    Matched all = match_lots(h.lots, h.disposals, method);
    RealizedGains rg{.period = period, .method = method_or_fifo(method), .holdings = std::move(all.holdings)};
    for (DisposalResult& d : all.disposals) {
        // Filtering happens only after matching; a disposal outside the period adds nothing to the
        // totals, but the lots it used stay used.
        if (!period.contains(d.date)) continue;
        rg.proceeds += d.proceeds;
        rg.basis += d.basis;
        rg.terms += d.terms;
        rg.uncovered_btc += d.uncovered_btc;
        // Moved last, once its figures have been added to the totals, because the moved-from
        // result must not be read again.
        rg.disposals.push_back(std::move(d));
    }
    rg.net_gain = rg.proceeds - rg.basis;
    for (const Holding& held : rg.holdings) {
        rg.btc_on_hand += held.btc_remaining;
        rg.basis_on_hand += held.basis_remaining;
    }
    if (rg.uncovered_btc > TOLERANCE)
        rg.warnings << money::fixed(rg.uncovered_btc, 8) +
                           QStringLiteral(" BTC disposed has no acquisition record — add the matching buy(s) or gain "
                                          "is overstated (basis treated as $0).");
    return rg;
}

// Replays the whole history once for each method, because the method decides which lots earlier
// disposals leave for the later ones. In the example at match_lots, FIFO gains $35,000 while LIFO
// and HIFO both gain $25,000, so LIFO is named as lowest and the saving is $10,000.
MethodComparison comparison_of(const History& h, const finance::Period& period) {
    MethodComparison out{.period = period};
    for (const QString& m : METHODS) {
        const RealizedGains rg = gains_of(h, period, m);
        out.methods.push_back({.method = m,
                               .net_gain = rg.net_gain,
                               .short_term_gain = rg.terms.short_term_gain,
                               .long_term_gain = rg.terms.long_term_gain,
                               .proceeds = rg.proceeds,
                               .basis = rg.basis});
    }
    const MethodFigures* lowest = &out.methods.front();
    for (const MethodFigures& f : out.methods)
        if (f.net_gain < lowest->net_gain) lowest = &f;
    out.lowest_gain_method = lowest->method;
    out.savings_vs_fifo = std::max(0.0, out.methods.front().net_gain - lowest->net_gain);
    return out;
}

}  // namespace

RealizedGains realized_gains(db::Connection& conn, const finance::Period& period, const QString& method) {
    return gains_of(history(conn), period, method);
}

MethodComparison compare_methods(db::Connection& conn, const finance::Period& period) {
    return comparison_of(history(conn), period);
}

HarvestAnalysis harvest_analysis(db::Connection& conn, double current_price_usd, const QString& method) {
    return harvest_of(match_lots(lots(conn), disposals(conn), method).holdings, current_price_usd);
}

HarvestAnalysis harvest_of(const std::vector<Holding>& holdings, double current_price_usd) {
    HarvestAnalysis out{.price = numbers::checked(current_price_usd, QStringLiteral("The BTC price"))};
    for (const Holding& h : holdings) {
        const double value = h.btc_remaining * out.price;
        const double unrealized = value - h.basis_remaining;
        out.market_value += value;
        out.total_unrealized += unrealized;
        if (unrealized < 0) out.harvestable_loss += unrealized;
        out.lots.push_back({.holding = h, .market_value = value, .unrealized = unrealized});
    }
    return out;
}

// ---------------------------------------------------------------- the BTC Gains page

GainsPage gains_page(db::Connection& conn, const finance::Period& period, const QString& method) {
    // One read feeds every matching behind the page, the comparison's and that of the chosen
    // method, so its parts describe the same rows.
    const History h = history(conn);
    GainsPage out{.comparison = comparison_of(h, period), .gains = gains_of(h, period, method)};
    std::map<std::int64_t, double> left;
    // Holdings leave out the lots that are used up, so a lot missing from this map is listed below
    // with 0 remaining.
    for (const Holding& held : out.gains.holdings) left[held.id] = held.btc_remaining;
    for (const db::Row& r : h.lots) {
        const std::int64_t id = r.integer("id");
        const double btc = real_of(r, "btc_amount");
        const double cost = real_of(r, "usd_cost");
        QString source = r.text_or_empty("source");
        if (source.isEmpty()) source = r.is_null("txn_id") ? QStringLiteral("manual") : QStringLiteral("imported");
        const auto held = left.find(id);
        out.lots.push_back({.id = id,
                            .acquired = date_of(r, "acquired_date"),
                            .btc = btc,
                            .usd_cost = cost,
                            .usd_per_btc = per_btc(cost, btc),
                            .remaining = held == left.end() ? 0.0 : held->second,
                            .source = std::move(source)});
    }
    return out;
}

QStringList disposal_years(db::Connection& conn) {
    QStringList years;
    // A NULL date is dropped as well, because comparing NULL with <> is not true in SQL.
    for (const db::Row& r : conn.query("SELECT DISTINCT substr(disposed_date, 1, 4) AS year FROM btc_disposal "
                                       "WHERE disposed_date <> '' ORDER BY year DESC"))
        years << r.text("year");
    return years;
}

std::optional<db::Row> find_lot(db::Connection& conn, std::int64_t lot_id) {
    return conn.query_one("SELECT * FROM btc_lot WHERE id = ?", {lot_id});
}

std::optional<db::Row> find_disposal(db::Connection& conn, std::int64_t disposal_id) {
    return conn.query_one("SELECT * FROM btc_disposal WHERE id = ?", {disposal_id});
}

// ---------------------------------------------------------------- writes

namespace {

// The values a lot or a disposal stores, checked before anything is written.
struct Checked {
    // The day as ISO text written from the parsed date, which may differ from what was typed.
    QString day;
    double btc = 0;
    double usd = 0;
};

// The fields are checked from top to bottom, so input with several faults is refused for its date
// first, then the BTC amount, then the USD cost.
Checked checked(const LotInput& lot) {
    return {.day = day_or_refuse(lot.acquired_date, "The acquired date is not a date."),
            .btc = above_zero(lot.btc_amount, QStringLiteral("The BTC amount")),
            .usd = above_zero(lot.usd_cost, QStringLiteral("The USD cost"))};
}

Checked checked(const DisposalInput& disposal) {
    return {.day = day_or_refuse(disposal.disposed_date, "The disposed date is not a date."),
            .btc = above_zero(disposal.btc_amount, QStringLiteral("The BTC amount")),
            .usd = above_zero(disposal.usd_proceeds, QStringLiteral("The USD value"))};
}

// One statement as one unit; how many rows it changed.
int rows_changed(db::Connection& conn, const char* sql, const db::Params& params) {
    // Unless commit is reached, the statement's change is not kept, so an exception from exec
    // leaves the table as it was.
    db::UnitOfWork unit(conn);
    conn.exec(sql, params);
    // Read straight after the statement, since the count belongs to the latest change made on the
    // connection.
    const int n = conn.changes();
    unit.commit();
    return n;
}

}  // namespace

std::int64_t insert_lot(db::Connection& conn, const LotInput& lot) {
    // Checked before the unit of work opens, so refused input never starts a transaction.
    const Checked v = checked(lot);
    db::UnitOfWork unit(conn);
    conn.exec("INSERT INTO btc_lot(acquired_date, btc_amount, usd_cost, source, txn_id, notes) VALUES(?, ?, ?, ?, ?, ?)",
              {v.day, v.btc, v.usd, trimmed(lot.source), lot.txn_id, trimmed(lot.notes)});
    // Must be read before any other insert on this connection, which would replace the id.
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

std::int64_t insert_disposal(db::Connection& conn, const DisposalInput& disposal) {
    const Checked v = checked(disposal);
    db::UnitOfWork unit(conn);
    conn.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds, txn_id, notes) VALUES(?, ?, ?, ?, ?)",
              {v.day, v.btc, v.usd, disposal.txn_id, trimmed(disposal.notes)});
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

// Edits to the date, amount, cost or source of an imported lot last only until the next import
// finds its transaction still qualifying and rewrites them; edited notes survive.
int update_lot(db::Connection& conn, std::int64_t lot_id, const LotInput& lot) {
    const Checked v = checked(lot);
    return rows_changed(conn,
                        "UPDATE btc_lot SET acquired_date = ?, btc_amount = ?, usd_cost = ?, source = ?, notes = ? "
                        "WHERE id = ?",
                        {v.day, v.btc, v.usd, trimmed(lot.source), trimmed(lot.notes), lot_id});
}

int update_disposal(db::Connection& conn, std::int64_t disposal_id, const DisposalInput& disposal) {
    const Checked v = checked(disposal);
    return rows_changed(conn,
                        "UPDATE btc_disposal SET disposed_date = ?, btc_amount = ?, usd_proceeds = ?, notes = ? "
                        "WHERE id = ?",
                        {v.day, v.btc, v.usd, trimmed(disposal.notes), disposal_id});
}

// Deleting an imported lot does not exclude its transaction: the next import finds no row for it
// and, if it still qualifies, creates the lot again under a new row.
int delete_lot(db::Connection& conn, std::int64_t lot_id) {
    return rows_changed(conn, "DELETE FROM btc_lot WHERE id = ?", {lot_id});
}

int delete_disposal(db::Connection& conn, std::int64_t disposal_id) {
    return rows_changed(conn, "DELETE FROM btc_disposal WHERE id = ?", {disposal_id});
}

ImportCounts import_from_books(db::Connection& conn, const Progress& progress) {
    ImportCounts counts;
    db::UnitOfWork unit(conn);
    // The rows already made from each transaction, read once: looked up per transaction by
    // txn_id, which has no index, the refresh of a long history would scan the table each time.
    const auto made_from = [&](const char* sql) {
        // A multimap, because nothing here limits a transaction to one row: several rows may carry
        // the same txn_id, and the loop below refreshes each of them.
        std::multimap<std::int64_t, std::int64_t> rows;
        for (const db::Row& r : conn.query(sql)) rows.emplace(r.integer("txn_id"), r.integer("id"));
        return rows;
    };
    // Both maps are filled before the loop and not extended by its inserts. That is enough because
    // the loop meets each transaction id once, which rests on the ids in finance_txn being unique.
    const auto lots_of = made_from("SELECT id, txn_id FROM btc_lot WHERE txn_id IS NOT NULL");
    const auto disposals_of = made_from("SELECT id, txn_id FROM btc_disposal WHERE txn_id IS NOT NULL");
    // Only bitcoin: the books give every other asset its own method and no BTC amount.
    const auto txns = conn.query(
        "SELECT id, txn_date, kind, amount_usd, btc_amount FROM finance_txn "
        "WHERE method = 'BTC' AND btc_amount > 0 ORDER BY id");
    const auto total = static_cast<std::int64_t>(txns.size());
    for (std::int64_t i = 0; i < total; ++i) {
        // With 600 transactions this reports 0, 256 and 512, and the call after the loop reports
        // 600 of 600.
        if (i % IMPORT_ROWS_PER_STEP == 0) progress.step(i, total);
        const db::Row& t = txns[static_cast<std::size_t>(i)];
        const std::int64_t id = t.integer("id");
        const QString kind = t.text("kind");
        const db::Value date = t.value("txn_date"), btc = t.value("btc_amount"), usd = t.value("amount_usd");
        // The kind decides which table is written. A kind other than sale, purchase or expense is
        // passed over and appears in neither count.
        if (kind == QLatin1String("sale")) {
            const QString source = QStringLiteral("BTC received (sale)");
            const auto [first, last] = lots_of.equal_range(id);
            for (auto it = first; it != last; ++it)
                conn.exec("UPDATE btc_lot SET acquired_date = ?, btc_amount = ?, usd_cost = ?, source = ? WHERE id = ?",
                          {date, btc, usd, source, it->second});
            if (first != last) {
                // Counts the transaction, not the rows: one with two lots made from it adds 1. The
                // continue then keeps a refreshed transaction from getting another lot.
                ++counts.updated;
                continue;
            }
            conn.exec("INSERT INTO btc_lot(acquired_date, btc_amount, usd_cost, source, txn_id, notes) "
                      "VALUES(?, ?, ?, ?, ?, ?)",
                      {date, btc, usd, source, id, QStringLiteral("From sale txn #%1").arg(id)});
            ++counts.created;
        } else if (kind == QLatin1String("purchase") || kind == QLatin1String("expense")) {
            const auto [first, last] = disposals_of.equal_range(id);
            // Leaves txn_id and notes alone, so the row remains tied to its transaction and keeps
            // what the operator wrote.
            for (auto it = first; it != last; ++it)
                conn.exec("UPDATE btc_disposal SET disposed_date = ?, btc_amount = ?, usd_proceeds = ? WHERE id = ?",
                          {date, btc, usd, it->second});
            if (first != last) {
                ++counts.updated;
                continue;
            }
            conn.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds, txn_id, notes) "
                      "VALUES(?, ?, ?, ?, ?)",
                      {date, btc, usd, id, QStringLiteral("From %1 txn #%2").arg(kind).arg(id)});
            ++counts.created;
        }
    }
    progress.step(total, total);
    progress.check();  // a cancel up to the commit still writes nothing
    unit.commit();
    return counts;
}

}  // namespace cw::btc
