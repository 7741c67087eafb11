// BTC cost basis: the lots of bitcoin the business acquired and the disposals it made by
// spending or selling it, matched under a cost-basis method into realized gains split by
// holding period, compared across the methods, and valued for tax-loss harvesting. It stands
// apart from the cash-basis books: a supplier paid in BTC is a purchase there, and the gain or
// loss on the BTC spent is here. The lots and disposals made from the books' BTC transactions
// are refreshed from them by `import_from_books`.
//
// Amounts are never rounded here; the reports and the page round for display. Dates are ISO
// text, compared as text for eligibility and periods and as calendar days for the term.
#pragma once

#include "app/books/finance.h"
#include "app/core/db.h"
#include "app/core/progress.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::btc {

// The cost-basis methods, in the order that breaks ties: 'fifo', 'lifo', 'hifo'. A method is
// compared in lower case; an empty one means 'fifo', and any other name orders lots as FIFO.
// (Not the payment methods of the books, `finance::METHODS`.)
extern const QStringList METHODS;

// A lot with this much BTC left or less is used up; a disposal with this much left to cover
// or less is covered.
inline constexpr double TOLERANCE = 1e-9;

// Whether BTC acquired on `acquired` and disposed of on `disposed` was held long-term: the
// disposal lies strictly after the anniversary (the same month and day a year later; 29
// February's is 28 February). A missing or unparsable date is short-term.
bool long_term(const std::optional<QString>& acquired, const std::optional<QString>& disposed);

// One consumed piece of a lot, or the uncovered remainder of a disposal (no lot, no date,
// basis 0, short-term).
struct LotSlice {
    std::optional<std::int64_t> lot_id{};
    double btc = 0;
    std::optional<QString> acquired{};
    double basis = 0;
    double proceeds = 0;
    bool long_term = false;
};

// Proceeds, basis and gain split by holding period; an uncovered remainder counts as
// short-term proceeds and gain.
struct TermFigures {
    double short_term_gain = 0;
    double long_term_gain = 0;
    double short_term_proceeds = 0;
    double short_term_basis = 0;
    double long_term_proceeds = 0;
    double long_term_basis = 0;

    TermFigures& operator+=(const TermFigures& other);
};

// One disposal matched against its lots.
struct DisposalResult {
    std::int64_t id = 0;
    std::optional<QString> date{};  // its disposed_date
    double btc = 0;
    double proceeds = 0;
    double basis = 0;  // the sum of its slices' bases
    double gain = 0;   // proceeds − basis
    TermFigures terms{};
    double uncovered_btc = 0;      // 0 when fully covered
    std::vector<LotSlice> lots{};  // in the order taken, the uncovered remainder last
    std::optional<std::int64_t> txn_id{};
};

// A lot with BTC left after matching, its basis at the lot's own USD per BTC.
struct Holding {
    std::int64_t id = 0;
    std::optional<QString> acquired{};
    double btc_remaining = 0;
    double basis_remaining = 0;
};

struct Matched {
    std::vector<DisposalResult> disposals{};  // one per disposal row, in the order given
    std::vector<Holding> holdings{};          // lots with more than TOLERANCE left, in lot order
};

// The realized gain of the disposals dated in a period, matched under one method over the
// whole history; what is held is what is held now, whatever the period.
struct RealizedGains {
    finance::Period period{};
    QString method{};  // lower case, 'fifo' when none was given
    double proceeds = 0;
    double basis = 0;
    double net_gain = 0;
    TermFigures terms{};
    double uncovered_btc = 0;
    double btc_on_hand = 0;
    double basis_on_hand = 0;
    std::vector<DisposalResult> disposals{};
    std::vector<Holding> holdings{};
    QStringList warnings{};  // empty, or the one sentence on BTC disposed without a lot
};

// One method's figures for a period.
struct MethodFigures {
    QString method{};
    double net_gain = 0;
    double short_term_gain = 0;
    double long_term_gain = 0;
    double proceeds = 0;
    double basis = 0;
};

struct MethodComparison {
    finance::Period period{};
    std::vector<MethodFigures> methods{};  // in the order of METHODS
    QString lowest_gain_method{};          // the smallest net gain; a tie goes to the earlier method
    double savings_vs_fifo = 0;            // FIFO's net gain less the lowest one's, never negative
};

// A lot held now, valued at a price.
struct HarvestLot {
    Holding holding{};
    double market_value = 0;
    double unrealized = 0;  // market value − basis remaining
};

struct HarvestAnalysis {
    double price = 0;
    double market_value = 0;
    double total_unrealized = 0;
    double harvestable_loss = 0;  // the sum of the negative unrealized gains: 0 or below
    std::vector<HarvestLot> lots{};
};

// Every btc_lot row, by acquired_date, then id.
std::vector<db::Row> lots(db::Connection& conn);
// Every btc_disposal row, by disposed_date, then id.
std::vector<db::Row> disposals(db::Connection& conn);

// Matches the disposal rows, in the order given, against the lot rows; reads no table. Lot rows
// need id, acquired_date, btc_amount and usd_cost; disposal rows id, disposed_date, btc_amount,
// usd_proceeds and txn_id (a column a row lacks counts as NULL). Each disposal draws on the
// lots with BTC left that were acquired on or before its date, in the method's order; what they
// cannot cover is realized with a basis of 0 as short-term gain, never borrowed from a later lot.
Matched match_lots(const std::vector<db::Row>& lot_rows, const std::vector<db::Row>& disp_rows,
                   const QString& method = QStringLiteral("fifo"));

RealizedGains realized_gains(db::Connection& conn, const finance::Period& period = {},
                             const QString& method = QStringLiteral("fifo"));

MethodComparison compare_methods(db::Connection& conn, const finance::Period& period = {});

// The BTC held now under the method, valued at `current_price_usd` USD per BTC. A price that is
// no finite number, or a negative one, is refused with a sentence (std::invalid_argument).
HarvestAnalysis harvest_analysis(db::Connection& conn, double current_price_usd,
                                 const QString& method = QStringLiteral("fifo"));
// The same for holdings already matched (`RealizedGains::holdings`), without a read: what a
// page that has its gains in hand shows as the price is typed.
HarvestAnalysis harvest_of(const std::vector<Holding>& holdings, double current_price_usd);

// ---------------------------------------------------------------- the BTC Gains page

// A lot as the page lists it, with what the whole history matched under a method left of it.
struct LotLine {
    std::int64_t id = 0;
    std::optional<QString> acquired{};
    double btc = 0;
    double usd_cost = 0;
    double usd_per_btc = 0;  // 0 for a lot of 0 BTC
    double remaining = 0;    // 0 once used up
    QString source{};        // the lot's own source, else "imported" or "manual" by its txn_id
};

// Everything the page shows for a period and a method but the harvest: the comparison of the
// methods, the period's realized gains, and every lot (whatever the period) by date, then id.
struct GainsPage {
    MethodComparison comparison{};
    RealizedGains gains{};
    std::vector<LotLine> lots{};
};

GainsPage gains_page(db::Connection& conn, const finance::Period& period = {},
                     const QString& method = QStringLiteral("fifo"));

// The years of the disposals ('YYYY', the first four characters of each date that is not
// empty), each once, newest first.
QStringList disposal_years(db::Connection& conn);

// One row by id, with every column; none when no row has that id.
std::optional<db::Row> find_lot(db::Connection& conn, std::int64_t lot_id);
std::optional<db::Row> find_disposal(db::Connection& conn, std::int64_t disposal_id);

// ---------------------------------------------------------------- writes
//
// Each write is one db::UnitOfWork: it commits when it is the outermost unit and otherwise
// joins the caller's. An impossible date or amount is refused with the operator's sentence
// (std::invalid_argument) before anything is written.

struct LotInput {
    QString acquired_date{};  // 'YYYY-MM-DD'
    double btc_amount = 0;    // above 0
    double usd_cost = 0;      // the whole lot, fees included; above 0
    std::optional<QString> source{};  // trimmed; blank is stored as NULL, as are notes
    std::optional<QString> notes{};
    std::optional<std::int64_t> txn_id{};
};

struct DisposalInput {
    QString disposed_date{};  // 'YYYY-MM-DD'
    double btc_amount = 0;    // above 0
    double usd_proceeds = 0;  // the USD value at the moment it was spent; above 0
    std::optional<QString> notes{};
    std::optional<std::int64_t> txn_id{};
};

// Insert one row and return its id.
std::int64_t insert_lot(db::Connection& conn, const LotInput& lot);
std::int64_t insert_disposal(db::Connection& conn, const DisposalInput& disposal);
// Rewrite one row in place: its date, amount, USD value, notes and (a lot) source, refused as an
// insert is. The row keeps its own txn_id (the input's is not used), so an imported row stays
// imported. Returns how many rows changed (0 when no row has that id).
int update_lot(db::Connection& conn, std::int64_t lot_id, const LotInput& lot);
int update_disposal(db::Connection& conn, std::int64_t disposal_id, const DisposalInput& disposal);
// Delete one row; return how many went (0 when no row has that id).
int delete_lot(db::Connection& conn, std::int64_t lot_id);
int delete_disposal(db::Connection& conn, std::int64_t disposal_id);

// What a refresh from the books did.
struct ImportCounts {
    int created = 0;
    int updated = 0;
};

// Creates and refreshes the lots and disposals made from the books' transactions with method
// 'BTC' and a BTC amount above 0, as one unit: a sale is a lot ("BTC received (sale)"), a
// purchase or an expense a disposal. A row already made from a transaction is rewritten from it
// (date, amounts, and a lot's source; never its notes) and counts as updated, whether or not a
// value changed. Rows entered by hand are never touched, and nothing is deleted: a row whose
// transaction no longer qualifies stays as it is. `progress` is stepped every few hundred
// transactions and once more before the commit; a cancel (cw::Cancelled) rolls the unit back.
ImportCounts import_from_books(db::Connection& conn, const Progress& progress = Progress::none());

}  // namespace cw::btc
