// Demand in dose-free mode, from what was recorded as business only: the product's default
// demand model, the rhythm of the client's own deliveries, and the product's flat rate.
#pragma once

#include "app/clients/demand_plans.h"
#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

// Every source of every client read once, for the computations over all clients: the
// default models and one summary per (person, product) of the deliveries.
struct DemandSources {
    std::map<std::int64_t, demand_plans::DemandPlan> default_plans;  // by product
    // Every client's history of each product, in (person, product) order: a quarter of a million
    // over ten years, held side by side rather than a node each.
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, HistorySummary>> histories;
    // The history of `person_id` with `product_id`; nullptr when there is none.
    const HistorySummary* history_of(std::int64_t person_id, std::int64_t product_id) const;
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
