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

}  // namespace cw::memory
