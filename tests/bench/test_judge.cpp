// The benchmarks' own judging: a goal line says "met" only for a finite figure within its
// goal's limit, and every goal line names its reference.
#include "goals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace judge_tests {

using cw::bench::Alternation;
using cw::bench::Goal;

bool says_missed(const std::string& line) { return line.find("MISSED") != std::string::npos; }
bool says_met(const std::string& line) { return line.find(" met") != std::string::npos && !says_missed(line); }

TEST(BenchJudge, EveryGoalJudgesAFigureJustOverAndJustUnderItsLimit) {
    for (const Goal& goal : cw::bench::goals::ALL) {
        SCOPED_TRACE(goal.reference);
        ASSERT_NE(goal.reference, nullptr);
        const double just_over = goal.limit * (1.0 + 1e-3);
        const double just_under = goal.limit * (1.0 - 1e-3);
        EXPECT_TRUE(says_missed(cw::bench::goal_text(goal, just_over))) << cw::bench::goal_text(goal, just_over);
        EXPECT_TRUE(says_met(cw::bench::goal_text(goal, just_under))) << cw::bench::goal_text(goal, just_under);
        EXPECT_TRUE(says_met(cw::bench::goal_text(goal, goal.limit)));
        EXPECT_TRUE(says_missed(cw::bench::goal_text(goal, std::nextafter(goal.limit, 1e300))));
        // The line names what the figure is set beside.
        EXPECT_NE(cw::bench::goal_text(goal, just_under).find(goal.reference), std::string::npos);
    }
}

TEST(BenchJudge, AFigureThatIsNoNumberOrHasNoReferenceIsMissed) {
    const Goal two_x{2.0, "x", "fixed-text fill"};
    struct Case {
        const char* what;
        double subject, reference;
    } cases[] = {
        {"reference took no time", 1.0, 0.0},
        {"reference did not run", 1.0, std::nan("")},
        {"reference negative", 1.0, -3.0},
        {"reference infinite", 1.0, std::numeric_limits<double>::infinity()},
        {"subject did not run", std::nan(""), 1.0},
        {"subject infinite", std::numeric_limits<double>::infinity(), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double x = cw::bench::ratio(c.subject, c.reference);
        EXPECT_TRUE(std::isnan(x));
        EXPECT_TRUE(says_missed(cw::bench::goal_text(two_x, x)));
    }
    EXPECT_TRUE(says_met(cw::bench::goal_text(two_x, cw::bench::ratio(3.0, 2.0))));
    for (const char* reference : {static_cast<const char*>(nullptr), ""}) {
        const Goal nameless{2.0, "x", reference};
        EXPECT_FALSE(cw::bench::met(nameless, 1.0));
        EXPECT_TRUE(says_missed(cw::bench::goal_text(nameless, 1.0)));
    }
}

TEST(BenchJudge, AlternationRunsReferenceAndSubjectInTurnAndKeepsEachFastest) {
    std::string order;
    Alternation rounds;
    rounds.rounds(3, [&] { order += 'r'; }, [&] { order += 's'; });
    EXPECT_EQ(order, "rsrsrs");

    Alternation measured;
    for (const auto& [reference, subject] : std::vector<std::pair<double, double>>{{4.0, 9.0}, {2.0, 7.0}, {3.0, 5.0}}) {
        measured.add_reference(reference);
        measured.add_subject(subject);
    }
    EXPECT_EQ(measured.reference_ms(), 2.0);
    EXPECT_EQ(measured.subject_ms(), 5.0);
    EXPECT_EQ(measured.x(), 2.5);
    EXPECT_TRUE(std::isnan(Alternation().x()));
}

}  // namespace judge_tests
