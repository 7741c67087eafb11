// Demand in dose-free mode, from what was recorded as business only: the product's default
// demand model, the rhythm of the client's own deliveries, and the product's flat rate.
#pragma once

#include "app/clients/demand_plans.h"
#include "app/core/db.h"
#include "app/core/text.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace cw::position {

// One dated delivery: set-up backfill or a live 'deliver_use' (NULL vials read 0).
struct Delivery {
    QString day = {};  // 'YYYY-MM-DD' as stored
    double vials = 0.0;
};

struct DeliveryCadence {
    QDate expected = {};       // last delivery + the average gap in whole days, halves to even
    double interval_days = 0;  // the average gap, 1 decimal
    int deliveries = 0;
    QDate last_delivery = {};
};

// What the cadence and the revealed rate need of a history, without the history itself.
struct HistorySummary {
    int deliveries = 0;
    QString first_day = {};
    QString last_day = {};
    double consumed = 0.0;  // vials of every delivery but the last
};
HistorySummary summarise(const std::vector<Delivery>& history);

// Backfill and live deliveries of one person and product, by day text, then vials.
std::vector<Delivery> delivery_history(db::Connection& conn, std::int64_t person_id, std::int64_t product_id);

// nullopt with fewer than two deliveries or all on one day. A stored day that is not a
// date raises std::invalid_argument.
std::optional<DeliveryCadence> cadence_from(const HistorySummary& history);
std::optional<DeliveryCadence> cadence_next_due(db::Connection& conn, std::int64_t person_id, std::int64_t product_id);

// Vials per month (2 decimals) consumed between the first and the last delivery.
std::optional<double> revealed_rate_from(const HistorySummary& history);
std::optional<double> revealed_rate(db::Connection& conn, std::int64_t person_id, std::int64_t product_id);

// The default model's rate from the activation day (0 included), else the revealed rate,
// else the flat planning rate (nullopt reads 0).
double client_monthly_vials(db::Connection& conn, std::int64_t person_id, std::int64_t product_id,
                            std::optional<double> flat_rate, const std::optional<QString>& activation_day = std::nullopt,
                            const std::optional<QDate>& today = std::nullopt);

// Every client's history of each product, in (person, product) order: a quarter of a million
// over ten years, each held in a few words with its two days numbered among the few thousand
// distinct days, rather than as two texts of its own. Half the room kept the read after a
// delivery from faulting in a fresh block for every history.
class Histories {
public:
    // Adds the history of a pair that comes after every pair added before it; the days are
    // the stored texts' UTF-8 bytes.
    void add(std::pair<std::int64_t, std::int64_t> key, int deliveries, std::string_view first_day,
             std::string_view last_day, double consumed);
    // The history of `person_id` with `product_id`; nullopt when there is none.
    std::optional<HistorySummary> of(std::int64_t person_id, std::int64_t product_id) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Calls `visit(key, history)` for every history, in (person, product) order.
    template <typename Visit>
    void each(const Visit& visit) const {
        for (const Entry& entry : entries_) visit(entry.key, summary_of(entry));
    }

private:
    struct Entry {
        std::pair<std::int64_t, std::int64_t> key;
        double consumed;
        std::int32_t deliveries;
        std::uint32_t first_day, last_day;  // numbers of days_
    };
    HistorySummary summary_of(const Entry& entry) const;
    std::vector<Entry> entries_;
    text::SharedTexts days_;
};

// Every source of every client read once, for the computations over all clients: the
// default models and one summary per (person, product) of the deliveries.
struct DemandSources {
    std::map<std::int64_t, demand_plans::DemandPlan> default_plans;  // by product
    Histories histories;
    std::optional<HistorySummary> history_of(std::int64_t person_id, std::int64_t product_id) const {
        return histories.of(person_id, product_id);
    }
};
// Kept on the connection and read again only after a write to a table it reads (the ledger, the
// set-up deliveries, the products or the demand models; db::keep_derived); every caller
// shares the one kept.
std::shared_ptr<const DemandSources> load_demand_sources(db::Connection& conn);
// The histories of just these (person, product) pairs, as load_demand_sources sums them, read
// through the deliveries' index in one statement: what a view of a few thousand alerts needs
// of half a million deliveries. No default models.
DemandSources load_histories_of(db::Connection& conn, std::vector<std::pair<std::int64_t, std::int64_t>> pairs);

double client_monthly_vials(const DemandSources& sources, std::int64_t person_id, std::int64_t product_id,
                            std::optional<double> flat_rate, const std::optional<QString>& activation_day = std::nullopt,
                            const std::optional<QDate>& today = std::nullopt);

}  // namespace cw::position
