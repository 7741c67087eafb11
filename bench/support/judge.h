// The one verdict of a benchmark's goal line, the one format of that line, and timing a
// reference and its subject in alternation. Header-only and free of Google Benchmark, so the
// suites can check the judging itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace cw::bench {

// A goal: the most a figure may be, how it is printed, and what it is set beside (or measured
// as, for a figure that is no ratio). A goal without a reference is no goal: it is never met.
struct Goal {
    double limit;
    const char* unit;       // printed right after the number: "x", " ms", " MiB", "%"
    const char* reference;  // "scan + model reset", "the longest gap of the event loop"
};

// Subject over reference; NaN where the reference is no time at all (zero, negative, NaN or
// infinite), so that a missing reference can never pass.
inline double ratio(double subject, double reference) {
    if (!(reference > 0.0) || !std::isfinite(reference) || !std::isfinite(subject)) return std::nan("");
    return subject / reference;
}

// Whether `figure` meets `goal`: finite, within the limit, and the goal names its reference.
inline bool met(const Goal& goal, double figure) {
    return goal.reference && *goal.reference && std::isfinite(goal.limit) && std::isfinite(figure) &&
           figure <= goal.limit;
}

inline const char* verdict(bool is_met) { return is_met ? "met" : "MISSED"; }

// A figure from no measurement is no figure: the fastest or the worst of nothing is NaN, never
// 0, so that a step that never ran cannot say "met".
inline double fastest(const std::vector<double>& times) {
    return times.empty() ? std::nan("") : *std::min_element(times.begin(), times.end());
}

// The worst (largest) of the figures added, NaN until one is: a gap or a wait judged over
// every run, first and worst alike.
class Worst {
public:
    void add(double figure) { value_ = std::isnan(value_) ? figure : std::max(value_, figure); }
    void add(const Worst& other) {
        if (!std::isnan(other.value_)) add(other.value_);
    }
    double value() const { return value_; }

private:
    double value_ = std::nan("");
};
inline const char* verdict(const Goal& goal, double figure) { return verdict(met(goal, figure)); }

// A number as a goal line prints it: three significant digits below 1, two decimals below 10,
// one above.
inline std::string figure_text(double value, const char* unit) {
    char buf[64];
    const char* u = unit ? unit : "";
    if (!std::isfinite(value)) std::snprintf(buf, sizeof buf, "%s", std::isnan(value) ? "n/a" : "inf");
    else if (std::fabs(value) < 1.0) std::snprintf(buf, sizeof buf, "%.3g%s", value, u);
    else if (std::fabs(value) < 10.0) std::snprintf(buf, sizeof buf, "%.2f%s", value, u);
    else std::snprintf(buf, sizeof buf, "%.1f%s", value, u);
    return buf;
}

// The goal with its reference: "≤ 2.00x scan + model reset".
inline std::string goal_name(const Goal& goal) {
    return "\u2264 " + figure_text(goal.limit, goal.unit) + " " + (goal.reference ? goal.reference : "(no reference)");
}

// The goal, its reference, the figure and the verdict: "goal ≤ 2.00x scan + model reset: 1.37x met".
inline std::string goal_text(const Goal& goal, double figure) {
    return "goal " + goal_name(goal) + ": " + figure_text(figure, goal.unit) + " " + verdict(goal, figure);
}

// The goal line printed on its own: "goal ≤ 2.00x scan + model reset: 1.37x met  <what>".
inline void print_goal(const char* what, const Goal& goal, double figure) {
    std::printf("%s  %s\n", goal_text(goal, figure).c_str(), what ? what : "");
}

// Times a reference and its subject in alternation (reference, subject, reference, subject …)
// and keeps each one's fastest: a change of load on the machine then falls on both alike, and
// other work only ever adds time. Times are in milliseconds of wall time.
class Alternation {
public:
    // Runs `f` once and returns its wall time in ms.
    template <typename F>
    static double time_ms(F&& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    // One round: the reference timed, then the subject.
    template <typename Reference, typename Subject>
    void round(Reference&& reference, Subject&& subject) {
        add_reference(time_ms(reference));
        add_subject(time_ms(subject));
    }
    // `rounds` rounds.
    template <typename Reference, typename Subject>
    void rounds(int n, Reference&& reference, Subject&& subject) {
        for (int i = 0; i < n; ++i) round(reference, subject);
    }

    // A time measured elsewhere (a show with its own clock), in the same alternation.
    void add_reference(double ms) { reference_.push_back(ms); }
    void add_subject(double ms) { subject_.push_back(ms); }

    double reference_ms() const { return fastest(reference_); }
    double subject_ms() const { return fastest(subject_); }
    double x() const { return ratio(subject_ms(), reference_ms()); }

    // The counters count() writes and Paired::of reads.
    static constexpr const char* REFERENCE_COUNTER = "reference_ms";
    static constexpr const char* SUBJECT_COUNTER = "subject_ms";

    // Inside a Google Benchmark body (each iteration one round), hands both fastest times on
    // as the counters REFERENCE_COUNTER and SUBJECT_COUNTER; FastestRunsReporter::pair reads them.
    template <typename State>
    void count(State& state) const {
        state.counters[REFERENCE_COUNTER] = reference_ms();
        state.counters[SUBJECT_COUNTER] = subject_ms();
    }

private:
    std::vector<double> reference_, subject_;
};

// The reference's and the subject's fastest of an op timed in alternation, as read back from
// the counters Alternation::count wrote (NaN for a counter that is not there).
struct Paired {
    double reference, subject;
    double x() const { return ratio(subject, reference); }

    // `lookup(name)` gives a counter's value, NaN when there is none.
    template <typename Lookup>
    static Paired of(Lookup&& lookup) {
        return {lookup(Alternation::REFERENCE_COUNTER), lookup(Alternation::SUBJECT_COUNTER)};
    }
};

// A Google Benchmark body whose every iteration is one round of `reference` then `subject`;
// the report's counters hold each one's fastest.
template <typename State, typename Reference, typename Subject>
void alternate(State& state, Reference&& reference, Subject&& subject) {
    Alternation rounds;
    for ([[maybe_unused]] auto _ : state) rounds.round(reference, subject);
    rounds.count(state);
}

// The same, with `write()` run off the clock before each reference and each subject: the
// figures of a visit after a write, with a reference that starts as cold as the subject.
template <typename State, typename Write, typename Reference, typename Subject>
void alternate_after(State& state, Write&& write, Reference&& reference, Subject&& subject) {
    Alternation rounds;
    for ([[maybe_unused]] auto _ : state) {
        write();
        rounds.add_reference(Alternation::time_ms(reference));
        write();
        rounds.add_subject(Alternation::time_ms(subject));
    }
    rounds.count(state);
}

}  // namespace cw::bench
