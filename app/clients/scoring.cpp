#include "app/clients/scoring.h"

#include "app/core/dates.h"
#include "app/core/rounding.h"

#include <algorithm>

namespace cw::scoring {

namespace {

constexpr double START_DATE_BONUS = 0.1;
constexpr double STALE_PENALTY = 0.1;
constexpr double STALE_FLOOR = 0.05;
constexpr int STALE_AFTER_DAYS = 60;
constexpr double REFERRER_WEIGHT = 0.3;

struct PersonRow {
    std::int64_t id = 0;
    QString name;
    QString stage;
    std::optional<QString> pipeline_status;
    std::optional<std::int64_t> referrer_id;
    std::optional<QString> expected_start_date;
    db::Value created_at;
};

std::vector<PersonRow> read_persons(db::Connection& conn) {
    std::vector<PersonRow> out;
    for (const auto& r : conn.query("SELECT id, name, stage, pipeline_status, referrer_id, expected_start_date, "
                                    "created_at FROM person ORDER BY id")) {
        out.push_back({r.integer(QStringLiteral("id")), r.text_or_empty(QStringLiteral("name")), r.text_or_empty(QStringLiteral("stage")), r.opt_text(QStringLiteral("pipeline_status")),
                       r.opt_integer(QStringLiteral("referrer_id")), r.opt_text(QStringLiteral("expected_start_date")), r.value(QStringLiteral("created_at"))});
    }
    return out;
}

std::map<std::int64_t, double> rates_of(const std::vector<PersonRow>& persons) {
    std::map<std::int64_t, std::pair<int, int>> counts;  // referrer -> (active, all)
    for (const auto& p : persons) {
        if (!p.referrer_id) continue;
        auto& c = counts[*p.referrer_id];
        if (p.stage == QLatin1String("active")) ++c.first;
        ++c.second;
    }
    std::map<std::int64_t, double> rates;
    for (const auto& [referrer, c] : counts) rates[referrer] = static_cast<double>(c.first) / c.second;
    return rates;
}

}  // namespace

double stage_prior(const std::optional<QString>& status) {
    if (!status) return 0.35;
    if (*status == QLatin1String("cold")) return 0.15;
    if (*status == QLatin1String("warm")) return 0.4;
    if (*status == QLatin1String("hot")) return 0.7;
    if (*status == QLatin1String("closing")) return 0.9;
    return 0.35;
}

std::map<std::int64_t, double> referrer_conversion_rate(db::Connection& conn) { return rates_of(read_persons(conn)); }

std::vector<Score> score_prospects(db::Connection& conn, const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    const auto persons = read_persons(conn);
    const auto rates = rates_of(persons);
    std::vector<Score> out;
    for (const auto& p : persons) {
        if (p.stage != QLatin1String("prospect")) continue;
        Score s;
        s.person_id = p.id;
        s.name = p.name;
        if (p.pipeline_status && !p.pipeline_status->isEmpty()) s.manual_stage = p.pipeline_status->toLower();
        const double prior = stage_prior(s.manual_stage);
        double score = prior;
        s.factors.emplace_back(QStringLiteral("stage_prior"), round_half_even(prior, 3));
        if (p.referrer_id) {
            if (auto it = rates.find(*p.referrer_id); it != rates.end()) {
                score = (1.0 - REFERRER_WEIGHT) * score + REFERRER_WEIGHT * it->second;
                s.factors.emplace_back(QStringLiteral("referrer_rate"), round_half_even(it->second, 3));
            }
        }
        if (p.expected_start_date && !p.expected_start_date->isEmpty()) {
            score = std::min(1.0, score + START_DATE_BONUS);
            s.factors.emplace_back(QStringLiteral("has_start_date"), START_DATE_BONUS);
        }
        const bool cold_or_unset = !s.manual_stage || *s.manual_stage == QLatin1String("cold");
        if (auto created = dates::to_date(p.created_at); created && cold_or_unset &&
                                                           created->daysTo(day) > STALE_AFTER_DAYS) {
            score = std::max(STALE_FLOOR, score - STALE_PENALTY);
            s.factors.emplace_back(QStringLiteral("stale_cold"), -STALE_PENALTY);
        }
        if (s.manual_stage == QStringLiteral("cold") && score >= 0.55) {
            s.flag = QStringLiteral("Looks warmer than 'cold' — consider chasing.");
        } else if ((s.manual_stage == QStringLiteral("hot") || s.manual_stage == QStringLiteral("closing")) &&
                   score <= 0.35) {
            s.flag = QStringLiteral("Signals are weak for a hot lead — verify.");
        }
        s.suggested = round_half_even(std::clamp(score, 0.0, 1.0), 3);
        out.push_back(std::move(s));
    }
    std::stable_sort(out.begin(), out.end(), [](const Score& a, const Score& b) { return a.suggested > b.suggested; });
    return out;
}

}  // namespace cw::scoring
