// The benchmarks' own judging: a goal line says "met" only for a finite figure within its
// goal's limit, and every goal line names its reference.
#include "goals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace judge_tests {

using cw::bench::Alternation;
using cw::bench::Goal;

// The word is matched in capitals, so the rest of a goal line can hold "missed" in lower case
// without changing the verdict.
bool says_missed(const std::string& line) { return line.find("MISSED") != std::string::npos; }
// The leading space keeps a word that merely ends in "met" from counting. A line with MISSED is
// not met whatever else it says, so the two helpers can't both be true, but both are false for a
// line with neither word.
bool says_met(const std::string& line) { return line.find(" met") != std::string::npos && !says_missed(line); }

// The factors put a figure a thousandth to either side of the limit: a limit of 2.0 is tried at
// 2.002 and 1.998. This works for limits above zero; at zero both figures would equal the limit,
// and below zero they would change sides.
TEST(BenchJudge, EveryGoalJudgesAFigureJustOverAndJustUnderItsLimit) {
    for (const Goal& goal : cw::bench::goals::ALL) {
        SCOPED_TRACE(goal.reference);
        ASSERT_NE(goal.reference, nullptr);
        const double just_over = goal.limit * (1.0 + 1e-3);
        const double just_under = goal.limit * (1.0 - 1e-3);
        EXPECT_TRUE(says_missed(cw::bench::goal_text(goal, just_over))) << cw::bench::goal_text(goal, just_over);
        EXPECT_TRUE(says_met(cw::bench::goal_text(goal, just_under))) << cw::bench::goal_text(goal, just_under);
        // The limit itself counts as met.
        EXPECT_TRUE(says_met(cw::bench::goal_text(goal, goal.limit)));
        // The next double above the limit is already missed, so the comparison has no tolerance.
        // The 1e300 is just a direction for nextafter to step in.
        EXPECT_TRUE(says_missed(cw::bench::goal_text(goal, std::nextafter(goal.limit, 1e300))));
        // The line names what the figure is set beside.
        EXPECT_NE(cw::bench::goal_text(goal, just_under).find(goal.reference), std::string::npos);
    }
}

// A ratio that can't be formed has to come out as NaN and then be judged missed. Both steps are
// checked, because an infinite reference would otherwise give 0 and a negative one a figure below
// the limit, and either would pass for fast.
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
    // 3.0 over 2.0 is 1.5, within the limit of 2.0, which shows that the same goal can be met by a
    // sound pair.
    EXPECT_TRUE(says_met(cw::bench::goal_text(two_x, cw::bench::ratio(3.0, 2.0))));
    // The cast gives both elements the type const char*; a bare nullptr beside a string literal
    // would leave the list without one element type to deduce.
    for (const char* reference : {static_cast<const char*>(nullptr), ""}) {
        const Goal nameless{2.0, "x", reference};
        // The figure 1.0 is well under the limit of 2.0, so the missing reference alone decides
        // the verdict.
        EXPECT_FALSE(cw::bench::met(nameless, 1.0));
        EXPECT_TRUE(says_missed(cw::bench::goal_text(nameless, 1.0)));
    }
}

TEST(BenchJudge, AlternationRunsReferenceAndSubjectInTurnAndKeepsEachFastest) {
    std::string order;
    Alternation rounds;
    // The string records the calls: three rounds give three "rs" pairs, not all references first
    // and then all subjects.
    rounds.rounds(3, [&] { order += 'r'; }, [&] { order += 's'; });
    EXPECT_EQ(order, "rsrsrs");

    Alternation measured;
    // The fastest times come from different rounds, 2.0 from the second and 5.0 from the third, so
    // x is 5.0 / 2.0 = 2.5. The ratios within the rounds are 2.25, 3.5 and about 1.67, so a best
    // or middle round ratio would not pass.
    for (const auto& [reference, subject] : std::vector<std::pair<double, double>>{{4.0, 9.0}, {2.0, 7.0}, {3.0, 5.0}}) {
        measured.add_reference(reference);
        measured.add_subject(subject);
    }
    EXPECT_EQ(measured.reference_ms(), 2.0);
    EXPECT_EQ(measured.subject_ms(), 5.0);
    EXPECT_EQ(measured.x(), 2.5);
    EXPECT_TRUE(std::isnan(Alternation().x()));
}

// What Google Benchmark's state holds of a run, as much as Alternation::count writes to.
struct FakeState {
    // Alternation::count needs no more of a state than this map, so the round trip can be tested
    // without running a benchmark.
    std::map<std::string, double> counters;
};

TEST(BenchJudge, CountedFastestTimesReadBackAsTheSameReferenceAndSubject) {
    Alternation measured;
    measured.add_reference(2.0);
    measured.add_subject(6.0);
    measured.add_reference(4.0);
    measured.add_subject(5.0);
    FakeState state;
    measured.count(state);
    // The lookup answers NaN for a name that count did not write. NaN equals nothing, so a counter
    // written under one name and read under another fails the comparisons below.
    const cw::bench::Paired back = cw::bench::Paired::of([&](const char* name) {
        const auto it = state.counters.find(name);
        return it == state.counters.end() ? std::nan("") : it->second;
    });
    EXPECT_EQ(back.reference, 2.0);
    EXPECT_EQ(back.subject, 5.0);
    EXPECT_EQ(back.x(), 2.5);
    EXPECT_EQ(back.x(), measured.x());
}

// Three iterations of a benchmark body, with the counters it leaves.
struct FakeLoop : FakeState {
    // The parentheses matter: they make three elements, where braces would make one element of
    // value 3. The values aren't used; the length sets how many times the loop body runs.
    std::vector<int> iterations = std::vector<int>(3);
    auto begin() { return iterations.begin(); }
    auto end() { return iterations.end(); }
};

TEST(BenchJudge, EveryReferenceAndEverySubjectFollowsAWrite) {
    std::string order;
    FakeLoop loop;
    // One iteration gives "wrws": a write before the reference and another before the subject, so
    // neither is timed on state the other has already warmed. Three iterations give the twelve
    // letters expected.
    cw::bench::alternate_after(
        loop, [&] { order += 'w'; }, [&] { order += 'r'; }, [&] { order += 's'; });
    EXPECT_EQ(order, "wrwswrwswrws");
    // The counters have to be in the state once the loop is over, since that is where Paired::of
    // looks for the times.
    EXPECT_TRUE(loop.counters.count(Alternation::REFERENCE_COUNTER));
    EXPECT_TRUE(loop.counters.count(Alternation::SUBJECT_COUNTER));
}

TEST(BenchJudge, AFigureFromNoMeasurementIsMissed) {
    const Goal two_x{2.0, "x", "fixed-text fill"};
    const Goal gap{100.0, " ms", "longest heartbeat gap"};
    // Nothing measured gives NaN, not 0, which would beat any limit.
    EXPECT_TRUE(std::isnan(cw::bench::fastest({})));
    EXPECT_EQ(cw::bench::fastest({3.0, 1.5, 2.0}), 1.5);

    // A subject that never ran beside a reference that did: no ratio, not a fast one.
    Alternation only_reference;
    only_reference.add_reference(4.0);
    EXPECT_TRUE(std::isnan(only_reference.subject_ms()));
    EXPECT_TRUE(says_missed(cw::bench::goal_text(two_x, only_reference.x())));
    Alternation only_subject;
    only_subject.add_subject(1.0);
    EXPECT_TRUE(std::isnan(only_subject.reference_ms()));
    EXPECT_TRUE(says_missed(cw::bench::goal_text(two_x, only_subject.x())));

    // The worst gap of no run is no gap.
    cw::bench::Worst none;
    EXPECT_TRUE(std::isnan(none.value()));
    EXPECT_TRUE(says_missed(cw::bench::goal_text(gap, none.value())));
    cw::bench::Worst runs;
    for (double g : {12.0, 40.0, 7.0}) runs.add(g);
    // Adding a Worst that holds no value must leave the maximum as it is; if its NaN were taken
    // over, the 40.0 would be lost.
    runs.add(none);
    EXPECT_EQ(runs.value(), 40.0);
    EXPECT_TRUE(says_met(cw::bench::goal_text(gap, runs.value())));
    // One gap of 130 ms turns the verdict for the whole set, however short the others were.
    runs.add(130.0);
    EXPECT_TRUE(says_missed(cw::bench::goal_text(gap, runs.value())));
}

TEST(BenchJudge, APageMeetsTwiceItsReferenceOrOneFrameWithBothMeasured) {
    struct Case {
        double filled, reference;
        bool met;
    } cases[] = {
        {40.0, 20.0, true},             // 2.00x
        {40.1, 20.0, false},            // over 2x and over a frame
        {12.0, 1.0, true},              // 12x, but within a frame
        {17.0, 1.0, false},             // over both
        {12.0, std::nan(""), false},    // the reference never ran
        {std::nan(""), 20.0, false},    // the page never showed
        {0.0, 0.0, false},
    };
    // Either rule is enough, but both times must be measured: 12.0 passes beside 1.0 and is missed
    // beside NaN, though it is the same time within a frame.
    for (const Case& c : cases) {
        const std::string line = cw::bench::goals::page_goal_text(c.filled, c.reference);
        SCOPED_TRACE(line);
        EXPECT_EQ(says_met(line), c.met);
        // Checked apart from says_met because a line with neither word would satisfy the check
        // above for a missed case.
        EXPECT_EQ(says_missed(line), !c.met);
    }
}

// The names of the goals goals.h declares, and of those its ALL lists, read from its text.
std::pair<std::set<std::string>, std::multiset<std::string>> goal_names() {
    // A file that can't be opened leaves the text empty and both results empty; the test below
    // stops on that by asking for at least ten declarations.
    std::ifstream file(CW_BENCH_GOALS_H);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    std::set<std::string> declared;
    const std::regex declaration(R"(inline\s+constexpr\s+Goal\s+([A-Z0-9_]+)\s*\{)");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    // A multiset keeps repeats, which is how a goal listed twice shows up.
    std::multiset<std::string> listed;
    const std::size_t all = source.find("Goal ALL[]");
    // If the array isn't found, both searches start at npos and return npos, so the block below is
    // skipped and the list stays empty.
    const std::size_t open = source.find('{', all), close = source.find("};", all);
    if (all != std::string::npos && open != std::string::npos && close != std::string::npos) {
        const std::string list = source.substr(open + 1, close - open - 1);
        // A name here is a capital followed by at least one capital, digit or underscore. The
        // match runs over the raw text between the braces, so a word in capitals inside a comment
        // there would be counted as a goal.
        const std::regex name(R"([A-Z][A-Z0-9_]+)");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it)
            listed.insert(it->str());
    }
    return {declared, listed};
}

TEST(BenchJudge, EveryGoalDeclaredIsListedOnceInAll) {
    const auto [declared, listed] = goal_names();
    ASSERT_GE(declared.size(), 10u) << "the goals' header was not read: " << CW_BENCH_GOALS_H;
    // Compared as sets, this finds a goal missing from either side but not a repeat; the size
    // check after it does that.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), declared);
    EXPECT_EQ(listed.size(), declared.size()) << "a goal is listed twice";
    // Ties the text that was read to the array as compiled, in case the patterns overlook an
    // entry.
    EXPECT_EQ(std::size(cw::bench::goals::ALL), declared.size());
}

}  // namespace judge_tests
