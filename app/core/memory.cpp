#include "app/core/memory.h"

#include <cstddef>
#include <cstdlib>
#include <functional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cw::memory {

namespace {

// Blocks up to the largest mapping threshold glibc would reach by itself come from the heap,
// where a read that makes them again finds their pages still there.
constexpr int MAP_ON_ITS_OWN_FROM = 32 << 20;
// What glibc itself would let a heap's free top grow to before giving it back.
constexpr int KEEP_TOP_UP_TO = 64 << 20;
// While large results are let go: all but this much of a heap's free top goes back.
constexpr int KEEP_TOP_WHILE_LETTING_GO = 1 << 20;
// A block large enough that its free makes glibc look at its heap's top.
constexpr std::size_t NUDGE_BYTES = 256 << 10;

}  // namespace

void give_back_freed() {
#if defined(__GLIBC__)
    // A thread's heap gives its free top back only as a free there finds it beyond the
    // threshold, which malloc_trim does not reach: one such free, on this thread's heap, while
    // the threshold is low.
    mallopt(M_TRIM_THRESHOLD, KEEP_TOP_WHILE_LETTING_GO);
    if (void* block = malloc(NUDGE_BYTES)) free(block);
    mallopt(M_TRIM_THRESHOLD, KEEP_TOP_UP_TO);
    // 0: keep no slack at the top of the main heap.
    malloc_trim(0);
#endif
}

void keep_heap_trimmed() {
#if defined(__GLIBC__)
    // Setting either value stops glibc from moving both after a large free.
    mallopt(M_MMAP_THRESHOLD, MAP_ON_ITS_OWN_FROM);
    mallopt(M_TRIM_THRESHOLD, KEEP_TOP_UP_TO);
#endif
}

void let_go_and_give_back(const std::function<void()>& let_go) {
#if defined(__GLIBC__)
    // A thread's heap gives its top back only as a free there ends next to it, and only beyond
    // the threshold: lowered while the result is freed, so the heap that held it shrinks.
    mallopt(M_TRIM_THRESHOLD, KEEP_TOP_WHILE_LETTING_GO);
    struct Restore {
        ~Restore() { mallopt(M_TRIM_THRESHOLD, KEEP_TOP_UP_TO); }
    } restore;
    let_go();
    give_back_freed();
#else
    let_go();
#endif
}

}  // namespace cw::memory
