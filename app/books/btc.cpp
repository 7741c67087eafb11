#include "app/books/btc.h"

#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/text.h"

#include <algorithm>
#include <stdexcept>

namespace cw::btc {

const QStringList METHODS = {QStringLiteral("fifo"), QStringLiteral("lifo"), QStringLiteral("hifo")};

namespace {

const QString FIFO = QStringLiteral("fifo");
const QString LIFO = QStringLiteral("lifo");
const QString HIFO = QStringLiteral("hifo");

QString method_or_fifo(const QString& method) {
    const QString m = method.toLower();
    return m.isEmpty() ? FIFO : m;
}

// Empty text is as good as no date: it limits nothing and lies in no period but 'all'.
std::optional<QString> date_of(const db::Row& row, const QString& column) {
    return text::non_blank(row.value_or_null(column).as_text());
}

double real_of(const db::Row& row, const QString& column) {
    return row.value_or_null(column).as_real().value_or(0.0);
}

// USD per BTC of a whole amount; 0 for an amount of 0, which has no rate.
double per_btc(double usd, double btc) { return btc == 0 ? 0.0 : usd / btc; }

struct WorkingLot {
    std::int64_t id = 0;
    std::optional<QString> acquired{};
    double btc = 0;
    double rate = 0;  // the whole lot's USD per BTC: a partly used lot keeps it
    double remaining = 0;
};

// The lots a disposal on `date` may draw on, in the order the method takes them.
std::vector<WorkingLot*> eligible_lots(std::vector<WorkingLot>& lots, const std::optional<QString>& date,
                                       const QString& method) {
    std::vector<WorkingLot*> out;
    for (WorkingLot& l : lots)
        if (l.remaining > TOLERANCE && (!l.acquired || !date || *l.acquired <= *date)) out.push_back(&l);
    std::sort(out.begin(), out.end(), [](const WorkingLot* a, const WorkingLot* b) {
        if (a->acquired.has_value() != b->acquired.has_value()) return !a->acquired.has_value();
        if (a->acquired != b->acquired) return *a->acquired < *b->acquired;
        return a->id < b->id;
    });
    if (method == LIFO) std::reverse(out.begin(), out.end());
    else if (method == HIFO)
        std::stable_sort(out.begin(), out.end(), [](const WorkingLot* a, const WorkingLot* b) { return a->rate > b->rate; });
    return out;
}

void add_slice(DisposalResult& d, const LotSlice& s) {
    const double gain = s.proceeds - s.basis;
    if (s.long_term)
        d.terms += {.long_term_gain = gain, .long_term_proceeds = s.proceeds, .long_term_basis = s.basis};
    else
        d.terms += {.short_term_gain = gain, .short_term_proceeds = s.proceeds, .short_term_basis = s.basis};
    d.basis += s.basis;
    d.lots.push_back(s);
}

QString day_or_refuse(const QString& text, const char* sentence) {
    std::optional<QDate> day;
    try {
        day = dates::to_date(text);
    } catch (const std::invalid_argument&) {
    }
    if (!day || !dates::in_iso_range(*day)) throw std::invalid_argument(sentence);
    return dates::iso(*day);
}

double above_zero(double value, const QString& what) {
    if (numbers::checked(value, what, numbers::Sign::Any) <= 0)
        throw std::invalid_argument((what + QStringLiteral(" must be above zero.")).toStdString());
    return value;
}

std::optional<QString> trimmed(const std::optional<QString>& text) {
    return text ? text::trimmed_or_none(*text) : std::nullopt;
}

}  // namespace

TermFigures& TermFigures::operator+=(const TermFigures& o) {
    short_term_gain += o.short_term_gain;
    long_term_gain += o.long_term_gain;
    short_term_proceeds += o.short_term_proceeds;
    short_term_basis += o.short_term_basis;
    long_term_proceeds += o.long_term_proceeds;
    long_term_basis += o.long_term_basis;
    return *this;
}

bool long_term(const std::optional<QString>& acquired, const std::optional<QString>& disposed) {
    const auto from = dates::to_date_or_none(acquired);
    const auto to = dates::to_date_or_none(disposed);
    if (!from || !to) return false;
    // A year and a day: on the anniversary itself the BTC is still short-term.
    const int day = from->month() == 2 && from->day() == 29 ? 28 : from->day();
    return *to > QDate(from->year() + 1, from->month(), day);
}

std::vector<db::Row> lots(db::Connection& conn) {
    return conn.query("SELECT * FROM btc_lot ORDER BY acquired_date, id");
}

std::vector<db::Row> disposals(db::Connection& conn) {
    return conn.query("SELECT * FROM btc_disposal ORDER BY disposed_date, id");
}

Matched match_lots(const std::vector<db::Row>& lot_rows, const std::vector<db::Row>& disp_rows, const QString& method) {
    const QString m = method_or_fifo(method);
    std::vector<WorkingLot> lots;
    lots.reserve(lot_rows.size());
    for (const db::Row& r : lot_rows) {
        const double btc = real_of(r, "btc_amount");
        lots.push_back({.id = r.integer("id"),
                        .acquired = date_of(r, "acquired_date"),
                        .btc = btc,
                        .rate = per_btc(real_of(r, "usd_cost"), btc),
                        .remaining = btc});
    }

    Matched out;
    out.disposals.reserve(disp_rows.size());
    for (const db::Row& r : disp_rows) {
        DisposalResult d{.id = r.integer("id"),
                         .date = date_of(r, "disposed_date"),
                         .btc = real_of(r, "btc_amount"),
                         .proceeds = real_of(r, "usd_proceeds"),
                         .txn_id = r.value_or_null("txn_id").as_integer()};
        const double rate = per_btc(d.proceeds, d.btc);
        double to_cover = d.btc;
        for (WorkingLot* lot : eligible_lots(lots, d.date, m)) {
            if (to_cover <= TOLERANCE) break;
            const double take = std::min(to_cover, lot->remaining);
            add_slice(d, {.lot_id = lot->id,
                          .btc = take,
                          .acquired = lot->acquired,
                          .basis = take * lot->rate,
                          .proceeds = take * rate,
                          .long_term = long_term(lot->acquired, d.date)});
            lot->remaining -= take;
            to_cover -= take;
        }
        if (to_cover > TOLERANCE) {
            d.uncovered_btc = to_cover;
            add_slice(d, {.btc = to_cover, .proceeds = to_cover * rate});
        }
        d.gain = d.proceeds - d.basis;
        out.disposals.push_back(std::move(d));
    }

    for (const WorkingLot& l : lots)
        if (l.remaining > TOLERANCE)
            out.holdings.push_back(
                {.id = l.id, .acquired = l.acquired, .btc_remaining = l.remaining, .basis_remaining = l.remaining * l.rate});
    return out;
}

RealizedGains realized_gains(db::Connection& conn, const finance::Period& period, const QString& method) {
    // The whole history is matched, so earlier spends have used their lots whatever the period.
    Matched all = match_lots(lots(conn), disposals(conn), method);
    RealizedGains rg{.period = period, .method = method_or_fifo(method), .holdings = std::move(all.holdings)};
    for (DisposalResult& d : all.disposals) {
        if (!period.contains(d.date)) continue;
        rg.proceeds += d.proceeds;
        rg.basis += d.basis;
        rg.terms += d.terms;
        rg.uncovered_btc += d.uncovered_btc;
        rg.disposals.push_back(std::move(d));
    }
    rg.net_gain = rg.proceeds - rg.basis;
    for (const Holding& h : rg.holdings) {
        rg.btc_on_hand += h.btc_remaining;
        rg.basis_on_hand += h.basis_remaining;
    }
    if (rg.uncovered_btc > TOLERANCE)
        rg.warnings << money::fixed(rg.uncovered_btc, 8) +
                           QStringLiteral(" BTC disposed has no acquisition record — add the matching buy(s) or gain "
                                          "is overstated (basis treated as $0).");
    return rg;
}

MethodComparison compare_methods(db::Connection& conn, const finance::Period& period) {
    MethodComparison out{.period = period};
    for (const QString& m : METHODS) {
        const RealizedGains rg = realized_gains(conn, period, m);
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

HarvestAnalysis harvest_analysis(db::Connection& conn, double current_price_usd, const QString& method) {
    HarvestAnalysis out{.price = numbers::checked(current_price_usd, QStringLiteral("The BTC price"))};
    for (const Holding& h : match_lots(lots(conn), disposals(conn), method).holdings) {
        const double value = h.btc_remaining * out.price;
        const double unrealized = value - h.basis_remaining;
        out.market_value += value;
        out.total_unrealized += unrealized;
        if (unrealized < 0) out.harvestable_loss += unrealized;
        out.lots.push_back({.holding = h, .market_value = value, .unrealized = unrealized});
    }
    return out;
}

// ---------------------------------------------------------------- writes

std::int64_t insert_lot(db::Connection& conn, const LotInput& lot) {
    const QString day = day_or_refuse(lot.acquired_date, "The acquired date is not a date.");
    const double btc = above_zero(lot.btc_amount, QStringLiteral("The BTC amount"));
    const double usd = above_zero(lot.usd_cost, QStringLiteral("The USD cost"));
    db::UnitOfWork unit(conn);
    conn.exec("INSERT INTO btc_lot(acquired_date, btc_amount, usd_cost, source, txn_id, notes) VALUES(?, ?, ?, ?, ?, ?)",
              {day, btc, usd, trimmed(lot.source), lot.txn_id, trimmed(lot.notes)});
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

std::int64_t insert_disposal(db::Connection& conn, const DisposalInput& disposal) {
    const QString day = day_or_refuse(disposal.disposed_date, "The disposed date is not a date.");
    const double btc = above_zero(disposal.btc_amount, QStringLiteral("The BTC amount"));
    const double usd = above_zero(disposal.usd_proceeds, QStringLiteral("The USD value"));
    db::UnitOfWork unit(conn);
    conn.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds, txn_id, notes) VALUES(?, ?, ?, ?, ?)",
              {day, btc, usd, disposal.txn_id, trimmed(disposal.notes)});
    const std::int64_t id = conn.last_insert_id();
    unit.commit();
    return id;
}

int delete_lot(db::Connection& conn, std::int64_t lot_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM btc_lot WHERE id = ?", {lot_id});
    const int n = conn.changes();
    unit.commit();
    return n;
}

int delete_disposal(db::Connection& conn, std::int64_t disposal_id) {
    db::UnitOfWork unit(conn);
    conn.exec("DELETE FROM btc_disposal WHERE id = ?", {disposal_id});
    const int n = conn.changes();
    unit.commit();
    return n;
}

ImportCounts import_from_books(db::Connection& conn) {
    ImportCounts counts;
    db::UnitOfWork unit(conn);
    // Only bitcoin: the books give every other asset its own method and no BTC amount.
    const auto txns = conn.query(
        "SELECT id, txn_date, kind, amount_usd, btc_amount FROM finance_txn "
        "WHERE method = 'BTC' AND btc_amount > 0 ORDER BY id");
    for (const db::Row& t : txns) {
        const std::int64_t id = t.integer("id");
        const QString kind = t.text("kind");
        const db::Value date = t.value("txn_date"), btc = t.value("btc_amount"), usd = t.value("amount_usd");
        if (kind == QLatin1String("sale")) {
            const QString source = QStringLiteral("BTC received (sale)");
            conn.exec("UPDATE btc_lot SET acquired_date = ?, btc_amount = ?, usd_cost = ?, source = ? WHERE txn_id = ?",
                      {date, btc, usd, source, id});
            if (conn.changes() > 0) {
                ++counts.updated;
                continue;
            }
            conn.exec("INSERT INTO btc_lot(acquired_date, btc_amount, usd_cost, source, txn_id, notes) "
                      "VALUES(?, ?, ?, ?, ?, ?)",
                      {date, btc, usd, source, id, QStringLiteral("From sale txn #%1").arg(id)});
            ++counts.created;
        } else if (kind == QLatin1String("purchase") || kind == QLatin1String("expense")) {
            conn.exec("UPDATE btc_disposal SET disposed_date = ?, btc_amount = ?, usd_proceeds = ? WHERE txn_id = ?",
                      {date, btc, usd, id});
            if (conn.changes() > 0) {
                ++counts.updated;
                continue;
            }
            conn.exec("INSERT INTO btc_disposal(disposed_date, btc_amount, usd_proceeds, txn_id, notes) "
                      "VALUES(?, ?, ?, ?, ?)",
                      {date, btc, usd, id, QStringLiteral("From %1 txn #%2").arg(kind).arg(id)});
            ++counts.created;
        }
    }
    unit.commit();
    return counts;
}

}  // namespace cw::btc
