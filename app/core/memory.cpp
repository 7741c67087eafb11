#include "app/core/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cw::memory {

void give_back_freed() {
#if defined(__GLIBC__)
    // 0: keep no slack at the top of the main heap.
    malloc_trim(0);
#endif
}

void keep_heap_trimmed() {
#if defined(__GLIBC__)
    // Setting either value stops glibc from moving both after a large free. Blocks up to the
    // largest mapping threshold glibc would reach come from the heap, where a read that makes
    // them again finds the pages still there; only the top of a heap beyond 4 MiB goes back.
    constexpr int MAP_ON_ITS_OWN_FROM = 32 << 20;
    constexpr int GIVE_BACK_TOP_FROM = 4 << 20;
    mallopt(M_MMAP_THRESHOLD, MAP_ON_ITS_OWN_FROM);
    mallopt(M_TRIM_THRESHOLD, GIVE_BACK_TOP_FROM);
#endif
}

}  // namespace cw::memory
