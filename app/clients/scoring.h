// A second opinion beside the pipeline status the operator sets by hand: a likelihood for
// every prospect built from the status, the referrer's track record, a start date and age.
#pragma once

#include "app/core/db.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace cw::scoring {

// The prior of a pipeline status (already lower-cased); missing, empty or unknown is 0.35.
double stage_prior(const std::optional<QString>& status);

struct Score {
    std::int64_t person_id = 0;
    QString name = {};
    std::optional<QString> manual_stage = {};  // pipeline status lower-cased; nullopt when empty
    double suggested = 0.0;                     // 0..1, 3 decimals
    // In the order they were applied: stage_prior, referrer_rate, has_start_date, stale_cold.
    std::vector<std::pair<QString, double>> factors = {};
    std::optional<QString> flag = {};  // when the suggestion contradicts the manual status
};

// Referrer id to the share of its persons (any stage) that are 'active'.
std::map<std::int64_t, double> referrer_conversion_rate(db::Connection& conn);

// Every prospect, highest suggestion first; equal suggestions keep the table order.
// Reads `person` once. A created_at that is not a date raises std::invalid_argument.
std::vector<Score> score_prospects(db::Connection& conn, const std::optional<QDate>& today = std::nullopt);

}  // namespace cw::scoring
