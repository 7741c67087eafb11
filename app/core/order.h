// Putting a vector of large items into an order worked out apart (on small keys), without a
// second vector of them: a sort that moves the items themselves copies each several times.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace cw {

// Moves the items so that items[i] becomes what items[from(places[i])] was, where `from`
// gives a writable index of a place and the places' indices are a permutation of 0..n-1.
// Each item moves about once, one cycle of the permutation at a time; the places' indices are
// spent (each ends up naming its own position).
template <typename T, typename Place, typename From>
void place_in_order(std::vector<T>& items, std::vector<Place>& places, const From& from) {
    for (std::size_t start = 0; start < places.size(); ++start) {
        if (from(places[start]) == start) continue;
        T first = std::move(items[start]);
        std::size_t to = start;
        while (from(places[to]) != start) {
            const std::size_t next = from(places[to]);
            items[to] = std::move(items[next]);
            from(places[to]) = to;
            to = next;
        }
        items[to] = std::move(first);
        from(places[to]) = to;
    }
}

}  // namespace cw
