// Putting a vector of large items into an order worked out apart (on small keys), without a
// second vector of them: a sort that moves the items themselves copies each several times.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace cw {

// Moves the items so that items[i] becomes what items[from[i]] was, where `from` is a
// permutation of 0..n-1. Each item moves about once, one cycle of the permutation at a time;
// `from` is spent (each entry ends up naming its own position).
template <typename T>
void place_in_order(std::vector<T>& items, std::vector<std::size_t>& from) {
    for (std::size_t start = 0; start < from.size(); ++start) {
        if (from[start] == start) continue;
        T first = std::move(items[start]);
        std::size_t to = start;
        while (from[to] != start) {
            const std::size_t next = from[to];
            items[to] = std::move(items[next]);
            from[to] = to;
            to = next;
        }
        items[to] = std::move(first);
        from[to] = to;
    }
}

// The positions 0..n-1 of `keys` in rising order of key, equal keys keeping their order. Keys
// that lie close together, as day counts do, are counted into place, which costs a few passes
// over them where a sort of a planning's thousands of keys costs far more; others are sorted.
inline std::vector<std::size_t> stable_order(const std::vector<long long>& keys) {
    std::vector<std::size_t> order(keys.size());
    if (keys.empty()) return order;
    const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
    // Offsets from the lowest key as unsigned numbers: no difference of two keys overflows.
    const auto offset = [base = static_cast<unsigned long long>(*low)](long long key) {
        return static_cast<unsigned long long>(key) - base;
    };
    const unsigned long long span = offset(*high);
    if (span > 4 * keys.size() + 1024) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        return order;
    }
    // next[k]: where the next position with the key `low + k` goes.
    std::vector<std::size_t> next(static_cast<std::size_t>(span) + 2, 0);
    for (long long key : keys) ++next[offset(key) + 1];
    std::partial_sum(next.begin(), next.end(), next.begin());
    for (std::size_t i = 0; i < keys.size(); ++i) order[next[offset(keys[i])]++] = i;
    return order;
}

}  // namespace cw
