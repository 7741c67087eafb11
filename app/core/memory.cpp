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
    // Setting either value also stops glibc from moving both after a large free.
    constexpr int ONE_MIB = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, ONE_MIB);
    mallopt(M_TRIM_THRESHOLD, ONE_MIB);
#endif
}

}  // namespace cw::memory
