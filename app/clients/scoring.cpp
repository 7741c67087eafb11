#include "app/clients/scoring.h"

#include "app/core/dates.h"
#include "app/core/order.h"
#include "app/core/rounding.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace cw::scoring {

namespace {

constexpr double START_DATE_BONUS = 0.1;
constexpr double STALE_PENALTY = 0.1;
constexpr double STALE_FLOOR = 0.05;
constexpr int STALE_AFTER_DAYS = 60;
constexpr double REFERRER_WEIGHT = 0.3;

// A person as the scores read them: every person counts towards their referrer's rate, and
// only a prospect's own signals are kept.
struct PersonRow {
    std::int64_t id = 0;
    bool active = false;
    bool prospect = false;
    std::optional<std::int64_t> referrer_id;
    QString name;
    std::optional<QString> pipeline_status;
    bool has_start_date = false;
    db::Value created_at;
};

std::vector<PersonRow> read_persons(db::Connection& conn) {
    enum { ID, NAME, STAGE, STATUS, REFERRER, START, CREATED };
    std::vector<PersonRow> out;
    // Read by position, the stage compared where it lies: every person's row is read on each
    // refresh of the run-rate, and most are not prospects.
    db::Statement r(conn, QStringLiteral("SELECT id, name, stage, pipeline_status, referrer_id, expected_start_date, "
                                         "created_at FROM person ORDER BY id"));
    while (r.step()) {
        PersonRow p{.id = r.integer(ID), .referrer_id = r.opt_integer(REFERRER)};
        const std::string_view stage = r.text_view(STAGE);
        p.active = stage == "active";
        p.prospect = stage == "prospect";
        if (p.prospect) {
            p.name = r.opt_text(NAME).value_or(QString());
            p.pipeline_status = r.opt_text(STATUS);
            p.has_start_date = !r.opt_text(START).value_or(QString()).isEmpty();
            p.created_at = r.value(CREATED);
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Each referrer's persons: how many there are and how many of them are active, ascending by
// referrer. Sorted pairs rather than a map: the run-rate refreshes score every prospect, and a
// node for each referrer was most of what scoring allocated.
struct Referred {
    std::int64_t referrer = 0;
    int active = 0;
    int all = 0;
    double rate() const { return static_cast<double>(active) / all; }
};

std::vector<Referred> referred_counts(const std::vector<PersonRow>& persons) {
    std::vector<std::pair<std::int64_t, bool>> links;  // (referrer, whether the person is active)
    for (const auto& p : persons)
        if (p.referrer_id) links.emplace_back(*p.referrer_id, p.active);
    std::sort(links.begin(), links.end());
    std::vector<Referred> out;
    for (const auto& [referrer, active] : links) {
        if (out.empty() || out.back().referrer != referrer) out.push_back({.referrer = referrer});
        out.back().all += 1;
        out.back().active += active ? 1 : 0;
    }
    return out;
}

const Referred* referred_by(const std::vector<Referred>& counts, std::int64_t referrer) {
    const auto it = std::lower_bound(counts.begin(), counts.end(), referrer,
                                     [](const Referred& c, std::int64_t id) { return c.referrer < id; });
    return it != counts.end() && it->referrer == referrer ? &*it : nullptr;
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

std::map<std::int64_t, double> referrer_conversion_rate(db::Connection& conn) {
    std::map<std::int64_t, double> rates;
    for (const Referred& c : referred_counts(read_persons(conn))) rates.emplace_hint(rates.end(), c.referrer, c.rate());
    return rates;
}

std::vector<Score> score_prospects(db::Connection& conn, const std::optional<QDate>& today) {
    const QDate day = dates::today_or(today);
    const auto persons = read_persons(conn);
    const auto referred = referred_counts(persons);
    std::vector<Score> out;
    for (const auto& p : persons) {
        if (!p.prospect) continue;
        Score s;
        s.factors.reserve(4);
        s.person_id = p.id;
        s.name = p.name;
        if (p.pipeline_status && !p.pipeline_status->isEmpty()) s.manual_stage = p.pipeline_status->toLower();
        const double prior = stage_prior(s.manual_stage);
        double score = prior;
        s.factors.emplace_back(QStringLiteral("stage_prior"), round_half_even(prior, 3));
        if (p.referrer_id) {
            if (const Referred* c = referred_by(referred, *p.referrer_id)) {
                score = (1.0 - REFERRER_WEIGHT) * score + REFERRER_WEIGHT * c->rate();
                s.factors.emplace_back(QStringLiteral("referrer_rate"), round_half_even(c->rate(), 3));
            }
        }
        if (p.has_start_date) {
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
    // Highest first, ties in table order. A suggestion has three decimals between 0 and 1, so
    // its thousandths, counted into place, order the scores without moving them about.
    std::vector<long long> thousandths_below_one(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        thousandths_below_one[i] = 1000 - std::llround(out[i].suggested * 1000.0);
    std::vector<std::size_t> from = stable_order(thousandths_below_one);
    place_in_order(out, from);
    return out;
}

}  // namespace cw::scoring
