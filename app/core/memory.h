// The heap the process keeps after long work: glibc's malloc holds on to what is freed (in the
// arena of each thread that allocated it, and at the top of the main heap under a threshold
// it raises after each large free), so a process that ran an export of ten years stays as
// large as the export made it unless it asks for the pages back.
#pragma once

namespace cw::memory {

// Hands back to the system the pages of the heap that hold no live block, in every thread's
// arena; what is still in use stays where it is. Safe on any thread; a few milliseconds over
// a heap of a few hundred megabytes, so it belongs after a long job, not after every read.
// Does nothing where the allocator offers no such call.
void give_back_freed();

// Fixes glibc's thresholds: a block is mapped on its own from 32 MiB, and the free top of a
// heap beyond 4 MiB is given back. Left to itself glibc raises the second after each large
// free, up to 64 MiB, and a worker thread's arena then keeps that much at its top, which
// give_back_freed does not reach: a file previewed and closed would leave tens of megabytes
// resident. Called once at the start of a process, before any other thread; does nothing
// elsewhere.
void keep_heap_trimmed();

}  // namespace cw::memory
