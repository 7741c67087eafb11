/*
 * Checks how prospects are turned into scores between 0.05 and 1, using a temporary database and a
 * fixed day instead of the clock. Small helpers insert persons with a chosen stage, status,
 * referrer and age, and the scoring functions then read those rows. The expected values follow one
 * rule: the status prior alone, or 0.7 of it plus 0.3 of the referrer's rate when there is a
 * referrer, then 0.1 more for a start date or 0.1 less for a stale lead. Other tests cover the
 * referrer rates by themselves, the ordering of the result and an unreadable creation date.
 */
#include "app/clients/scoring.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <QDate>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace scoring_tests {

using namespace cw;
using std::nullopt;

namespace {

using Id = std::int64_t;
using Factors = std::vector<std::pair<QString, double>>;

// Passed to the scoring as the current day, so ages in days stay exact whenever the tests run.
const QDate TODAY(2026, 6, 1);

// The defaults describe a fresh prospect with nothing else known, so a test names only what
// matters to it. Designated initialisers must follow the order of these fields.
struct PersonSpec {
    QString stage = QStringLiteral("prospect");
    std::optional<QString> status = nullopt;
    std::optional<Id> referrer = nullopt;
    std::optional<QString> start = nullopt;
    int age_days = 0;
    QString name = QStringLiteral("Lead");
};

Id add_person(db::Connection& c, const PersonSpec& p) {
    // Age is stored indirectly, as a creation stamp that many days before TODAY. It includes a
    // time of day, which must not shift the count of days.
    const QString created = TODAY.addDays(-p.age_days).toString(Qt::ISODate) + QStringLiteral(" 09:30:00");
    c.exec("INSERT INTO person(name, stage, pipeline_status, referrer_id, expected_start_date, created_at) "
           "VALUES(?, ?, ?, ?, ?, ?)",
           {p.name, p.stage, p.status, p.referrer, p.start, created});
    Id id = c.last_insert_id();
    c.commit();
    return id;
}

// A referrer with `active` active persons besides the prospect being scored.
Id add_referrer(db::Connection& c, int active) {
    // The referrer has no referrer of its own, so it never counts in its own rate.
    Id ref = add_person(c, {.stage = QStringLiteral("active"), .name = QStringLiteral("Referrer")});
    for (int i = 0; i < active; ++i) add_person(c, {.stage = QStringLiteral("active"), .referrer = ref});
    return ref;
}

// Order matters as well as content. The size check returns from this helper before an index could
// run past the shorter list, but the calling test goes on.
void expect_factors(const Factors& actual, const Factors& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first);
        EXPECT_DOUBLE_EQ(actual[i].second, expected[i].second) << expected[i].first.toStdString();
    }
}

}  // namespace

// A missing status and an unknown one share the neutral prior of 0.35, which lies between cold and
// warm.
TEST(Scoring, PriorsByStatus) {
    EXPECT_DOUBLE_EQ(scoring::stage_prior(QStringLiteral("cold")), 0.15);
    EXPECT_DOUBLE_EQ(scoring::stage_prior(QStringLiteral("warm")), 0.4);
    EXPECT_DOUBLE_EQ(scoring::stage_prior(QStringLiteral("hot")), 0.7);
    EXPECT_DOUBLE_EQ(scoring::stage_prior(QStringLiteral("closing")), 0.9);
    EXPECT_DOUBLE_EQ(scoring::stage_prior(nullopt), 0.35);
    EXPECT_DOUBLE_EQ(scoring::stage_prior(QStringLiteral("lukewarm")), 0.35);
}

TEST(Scoring, OneProspectPerCase) {
    struct Case {
        const char* what;
        std::optional<QString> status;
        std::optional<int> referred_active;  // active persons of the prospect's referrer
        std::optional<QString> start;
        int age_days;
        std::optional<QString> manual_stage;
        double suggested;
        Factors factors;
    };
    const QString day = QStringLiteral("2026-07-01");
    // With a referrer, hot gives 0.7 * 0.7 + 0.3 * 0.75 = 0.715, and a start date lifts it to
    // 0.815. Closing reaches 0.63 + 0.285 + 0.1 = 1.015 and is capped. Staleness begins after day
    // 60, not on it, and touches cold or missing statuses but not warm. The factors list the raw
    // prior and rate, not their weighted shares.
    const std::vector<Case> cases = {
        {"warm alone", QStringLiteral("warm"), nullopt, nullopt, 0, QStringLiteral("warm"), 0.4, {{"stage_prior", 0.4}}},
        {"hot, referrer 3 of 4", QStringLiteral("hot"), 3, nullopt, 0, QStringLiteral("hot"), 0.715,
         {{"stage_prior", 0.7}, {"referrer_rate", 0.75}}},
        {"hot, referrer 3 of 4, start date", QStringLiteral("hot"), 3, day, 0, QStringLiteral("hot"), 0.815,
         {{"stage_prior", 0.7}, {"referrer_rate", 0.75}, {"has_start_date", 0.1}}},
        {"closing capped at 1", QStringLiteral("closing"), 19, day, 0, QStringLiteral("closing"), 1.0,
         {{"stage_prior", 0.9}, {"referrer_rate", 0.95}, {"has_start_date", 0.1}}},
        {"cold 61 days floors", QStringLiteral("cold"), nullopt, nullopt, 61, QStringLiteral("cold"), 0.05,
         {{"stage_prior", 0.15}, {"stale_cold", -0.1}}},
        {"cold exactly 60 days", QStringLiteral("cold"), nullopt, nullopt, 60, QStringLiteral("cold"), 0.15,
         {{"stage_prior", 0.15}}},
        {"no status 90 days", nullopt, nullopt, nullopt, 90, nullopt, 0.25, {{"stage_prior", 0.35}, {"stale_cold", -0.1}}},
        {"empty status is none", QString(), nullopt, nullopt, 90, nullopt, 0.25,
         {{"stage_prior", 0.35}, {"stale_cold", -0.1}}},
        {"warm 90 days keeps", QStringLiteral("warm"), nullopt, nullopt, 90, QStringLiteral("warm"), 0.4,
         {{"stage_prior", 0.4}}},
        {"cold, start, referrer 0.95", QStringLiteral("cold"), 19, day, 0, QStringLiteral("cold"), 0.49,
         {{"stage_prior", 0.15}, {"referrer_rate", 0.95}, {"has_start_date", 0.1}}},
        {"upper-case status", QStringLiteral("HOT"), nullopt, nullopt, 0, QStringLiteral("hot"), 0.7, {{"stage_prior", 0.7}}},
        {"unknown status", QStringLiteral("Lukewarm"), nullopt, nullopt, 0, QStringLiteral("lukewarm"), 0.35,
         {{"stage_prior", 0.35}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new database for each case keeps earlier persons out of the rates and leaves exactly
        // one prospect to score.
        test::TempDb db;
        std::optional<Id> ref;
        // The prospect counts in its referrer's total too: 3 active persons give 3 of 4, and 19
        // give 19 of 20.
        if (k.referred_active) ref = add_referrer(db.conn(), *k.referred_active);
        Id id = add_person(db.conn(), {.status = k.status, .referrer = ref, .start = k.start, .age_days = k.age_days});
        const auto scores = scoring::score_prospects(db.conn(), TODAY);
        ASSERT_EQ(scores.size(), 1u);
        const auto& s = scores.front();
        EXPECT_EQ(s.person_id, id);
        EXPECT_EQ(s.name, QStringLiteral("Lead"));
        // The status comes back in lower case, even when it is unknown to the priors; an empty one
        // comes back as no stage.
        EXPECT_EQ(s.manual_stage, k.manual_stage);
        EXPECT_DOUBLE_EQ(s.suggested, k.suggested);
        expect_factors(s.factors, k.factors);
        EXPECT_EQ(s.flag, nullopt);
    }
}

// The rate is active persons over all persons referred, whatever their stage.
TEST(Scoring, ReferrerRateCountsEveryStage) {
    test::TempDb db;
    auto& c = db.conn();
    Id a = add_person(c, {.stage = QStringLiteral("active")});
    Id b = add_person(c, {.stage = QStringLiteral("active")});
    for (const char* stage : {"active", "active", "paused", "prospect"})
        add_person(c, {.stage = QString::fromLatin1(stage), .referrer = a});
    add_person(c, {.stage = QStringLiteral("archived"), .referrer = b});
    add_person(c, {.stage = QStringLiteral("active")});  // no referrer
    const auto rates = scoring::referrer_conversion_rate(c);
    // Only referrers get an entry; a person without one adds no group. Two of a's four are active,
    // and b's single archived person gives 0 rather than a missing entry.
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_DOUBLE_EQ(rates.at(a), 0.5);
    EXPECT_DOUBLE_EQ(rates.at(b), 0.0);
}

// Equal scores must keep insertion order, so the three warm leads are spread among others to
// expose an unstable sort.
TEST(Scoring, HighestFirstAndTiesKeepTableOrder) {
    test::TempDb db;
    auto& c = db.conn();
    Id warm1 = add_person(c, {.status = QStringLiteral("warm")});
    Id hot = add_person(c, {.status = QStringLiteral("hot")});
    add_person(c, {.stage = QStringLiteral("active"), .status = QStringLiteral("closing")});  // not a prospect
    Id cold = add_person(c, {.status = QStringLiteral("cold")});
    Id warm2 = add_person(c, {.status = QStringLiteral("warm")});
    Id warm3 = add_person(c, {.status = QStringLiteral("Warm")});
    // The ends of the scale: a closing lead with a start date scores 1, a stale cold one the floor.
    Id stale = add_person(c, {.status = QStringLiteral("cold"), .age_days = 400});
    Id certain = add_person(c, {.status = QStringLiteral("closing"), .start = TODAY.toString(Qt::ISODate)});
    // A referrer id that names no one still counts its persons' rate (none of them active).
    Id referred = add_person(c, {.status = QStringLiteral("warm"), .referrer = 9999});
    std::vector<Id> order;
    std::vector<double> suggested;
    for (const auto& s : scoring::score_prospects(c, TODAY)) {
        order.push_back(s.person_id);
        suggested.push_back(s.suggested);
    }
    // The referred lead has a rate of 0 of 1, so it scores 0.7 * 0.4 = 0.28. That puts it below
    // the warm leads at 0.4 and above cold at 0.15.
    EXPECT_EQ(order, (std::vector<Id>{certain, hot, warm1, warm2, warm3, referred, cold, stale}));
    EXPECT_EQ(suggested.front(), 1.0);
    EXPECT_DOUBLE_EQ(suggested.back(), 0.05);
}

TEST(Scoring, StoredCreatedAtThatIsNotADateRaises) {
    test::TempDb db;
    // Inserted directly because add_person can only write real dates. With no status the lead is
    // open to the staleness rule, which needs its age; an unreadable stamp must raise rather than
    // pass as a new lead.
    db.conn().exec("INSERT INTO person(name, stage, created_at) VALUES('Lead', 'prospect', 'last spring')");
    db.conn().commit();
    EXPECT_THROW(scoring::score_prospects(db.conn(), TODAY), std::invalid_argument);
}

}  // namespace scoring_tests
