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
inline const char* verdict(const Goal& goal, double figure) { return verdict(met(goal, figure)); }

// A number as a goal line prints it: two decimals for ratios and small figures, one for the rest.
inline std::string figure_text(double value, const char* unit) {
    char buf[64];
    if (!std::isfinite(value)) std::snprintf(buf, sizeof buf, "%s", std::isnan(value) ? "n/a" : "inf");
    else std::snprintf(buf, sizeof buf, std::fabs(value) < 10.0 ? "%.2f%s" : "%.1f%s", value, unit ? unit : "");
    return buf;
}

// The goal, its reference, the figure and the verdict: "goal ≤ 2.00x scan + model reset: 1.37x met".
inline std::string goal_text(const Goal& goal, double figure) {
    return "goal \u2264 " + figure_text(goal.limit, goal.unit) + " " + (goal.reference ? goal.reference : "(no reference)") +
           ": " + figure_text(figure, goal.unit) + " " + verdict(goal, figure);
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

    // Inside a Google Benchmark body (each iteration one round), hands both fastest times on
    // as the counters "reference_ms" and "subject_ms"; FastestRunsReporter::pair reads them.
    template <typename State>
    void count(State& state) const {
        state.counters["reference_ms"] = reference_ms();
        state.counters["subject_ms"] = subject_ms();
    }

private:
    static double fastest(const std::vector<double>& v) {
        return v.empty() ? std::nan("") : *std::min_element(v.begin(), v.end());
    }
    std::vector<double> reference_, subject_;
};

// A Google Benchmark body whose every iteration is one round of `reference` then `subject`;
// the report's counters hold each one's fastest.
template <typename State, typename Reference, typename Subject>
void alternate(State& state, Reference&& reference, Subject&& subject) {
    Alternation rounds;
    for ([[maybe_unused]] auto _ : state) rounds.round(reference, subject);
    rounds.count(state);
}

}  // namespace cw::bench
