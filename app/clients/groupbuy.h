// The group buy: the operator's own active clients pooled toward a supplier's kit minimum for
// one product before a deadline. It turns the client base's demand into a readout (committed
// kits against the threshold, the gap, whether the deadline is on track, the cheapest order
// that reaches the floor and the clients to nudge first).
//
// It works in vials and kits only and reads no dose, ladder or milligram value itself, so it
// behaves alike in dose-free mode. There is one campaign at a time: the `group_buy` row with
// the highest id. Everything here reads only, except `save_campaign`.
#pragma once

#include "app/core/db.h"
#include "app/stock/catalog.h"
#include "app/stock/optimizer.h"
#include "app/stock/product_records.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace cw::groupbuy {

// The two channels of the built-in price catalogue, in this order; the first is the channel
// of a campaign that names none.
extern const std::array<QString, 2> BUILTIN_CHANNELS;

// Whole vials per kit: the setting default_kit_vial_count with any fraction dropped; 10 when
// missing, not a number, below 1 (a stored 0 included) or above MAX_VIALS_PER_KIT.
inline constexpr std::int64_t MAX_VIALS_PER_KIT = 1'000'000;
std::int64_t vials_per_kit(db::Connection& conn);

// The built-in channels, then every distinct channel of an active supplier offering that is
// not blank, as stored, in ascending order, each label once.
std::vector<QString> available_channels(db::Connection& conn);

// Prices (channel, product code, kits) per kit, preferring live supplier offerings: of the
// active offerings of the product with that code on exactly that channel, each priced at its
// bulk break for that many kits (base: cost_full_kit, else cost_per_vial × kit size, a kit
// size of 0 or none counting 10; an offering without a base price is passed over), the
// cheapest; without one, the built-in catalogue's price (catalog::kit_price), which may be
// none. It holds `conn` and reads at each call: use it on the thread that owns `conn`.
catalog::PriceFn kit_price_resolver(db::Connection& conn);

// The client base's demand for one product over a window of months.
struct Demand {
    std::int64_t vials_per_kit = 10;
    double monthly_vials = 0;  // franchisee::monthly_vials_by_product; 0 for a product nobody uses
    double window_months = 1;  // a negative window counts as 0
    double vials = 0;          // monthly vials × the window
    double kits_raw = 0;       // vials ÷ vials per kit
    std::int64_t kits = 0;     // kits_raw rounded down
};

// A window that is not a finite number is refused with std::invalid_argument.
Demand aggregate_demand(db::Connection& conn, std::int64_t product_id, double window_months = 1.0,
                        const std::optional<QDate>& today = std::nullopt);

// A client to nudge, copied from their reorder alert, with the kits they would take.
struct NudgeClient {
    std::int64_t person_id = 0;
    QString name{};
    std::int64_t kits = 1;  // weeks left ÷ 4, rounded half to even, at least 1
    double weeks_left = 0;
    long long days_until_runout = 0;
    QDate reorder_date{};  // invalid when the alert has none
    QString urgency{};
};

// The reorder alerts of `today` for the product's code, in the alerts' own order (most urgent
// first); empty for an unknown product.
std::vector<NudgeClient> clients_to_nudge(db::Connection& conn, std::int64_t product_id,
                                          const std::optional<QDate>& today = std::nullopt);

// The channel a campaign row orders on: its channel, or the first built-in channel when it
// has none.
QString campaign_channel(const db::Row& campaign);
// The campaign row's kit threshold as a whole number: 0 when missing or below 0.
std::int64_t campaign_threshold(const db::Row& campaign);

// The cheapest order that reaches the floor: the optimizer's options for the larger of the
// threshold, `demand_kits` and 1 kit on the campaign's channel, priced by kit_price_resolver
// with the setting ship_cost_per_order (90 when missing, unreadable or negative); the order of
// exactly that size when it is priced, else the recommendation among the priced bulk sizes.
// None when nothing is priced, when the campaign names no product that exists, or when the
// order would hold more vials than can be counted exactly.
std::optional<optimizer::OrderOption> best_order_option(db::Connection& conn, const db::Row& campaign,
                                                        std::int64_t demand_kits);

// The readout of one campaign, recomputed on every call.
struct CampaignProgress {
    std::optional<std::int64_t> product_id{};
    std::optional<QString> product_code{};  // none when the product is gone
    std::optional<QString> product_name{};
    std::int64_t committed_kits = 0;  // the kits the client base implies over the window, rounded down
    double committed_kits_raw = 0;
    std::int64_t threshold = 0;  // campaign_threshold
    std::int64_t gap = 0;        // threshold − committed kits, at least 0
    double pct = 0;              // committed ÷ threshold × 100; 0 for a threshold of 0; may pass 100
    std::optional<long long> days_left{};  // negative once past; none without a parsable deadline
    bool on_track = false;
    std::int64_t vials_per_kit = 10;
    double window_months = 1;
    double kits_per_month = 0;
    std::optional<optimizer::OrderOption> best_option{};
    std::vector<NudgeClient> nudge{};
};

// Days left run from `today` to the deadline's first ten characters. The window, unless given,
// is days left ÷ 30 months but at least 1 while days remain, else 1. On track: the gap is 0, or
// days remain and committed kits plus kits per month × days left ÷ 30 reach the threshold.
// Read-only.
CampaignProgress campaign_progress(db::Connection& conn, const db::Row& campaign,
                                   const std::optional<QDate>& today = std::nullopt,
                                   const std::optional<double>& window_months = std::nullopt);

// The `group_buy` row with the highest id (every column), or none.
std::optional<db::Row> active_campaign(db::Connection& conn);

// The products a campaign can pool: the active products by tier, then code, without the
// diluents BA10 and BACW.
std::vector<products::ProductChoice> campaign_products(db::Connection& conn);

// What the Group Buy page shows, read in one call: the channels, the active campaign and, with
// one, its progress as of `today`.
struct Readout {
    std::vector<QString> channels{};
    std::optional<db::Row> campaign{};
    std::optional<CampaignProgress> progress{};
};
Readout readout(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

// The six fields a campaign is saved with.
struct CampaignFields {
    QString name{};  // trimmed; blank is stored as NULL
    std::int64_t product_id = 0;
    std::int64_t kit_threshold = 10;  // whole kits, at least 1
    QString deadline{};               // 'YYYY-MM-DD'; blank is stored as NULL
    QString reward_note{};            // trimmed; blank is stored as NULL
    QString channel{};                // trimmed; blank is stored as NULL
};

// Writes the fields over the active campaign in place, or inserts the first campaign, as one
// unit of work that joins a caller's; returns the campaign's id. A threshold below 1 kit, a
// deadline that is no calendar day and a product that does not exist are refused with
// std::invalid_argument before anything is written.
std::int64_t save_campaign(db::Connection& conn, const CampaignFields& fields);

}  // namespace cw::groupbuy
