// The heap the process keeps after long work: glibc's malloc holds on to what is freed (in the
// arena of each thread that allocated it, and at the top of the main heap under a threshold
// it raises after each large free), so a process that ran an export of ten years stays as
// large as the export made it unless it asks for the pages back.
#pragma once

#include <functional>

namespace cw::memory {

// Hands back to the system the pages of the heap that hold no live block, in every thread's
// arena; what is still in use stays where it is. Safe on any thread; a few milliseconds over
// a heap of a few hundred megabytes, so it belongs after a long job, not after every read.
// Does nothing where the allocator offers no such call.
void give_back_freed();

// Fixes glibc's thresholds where glibc itself would move them after large frees: a block is
// mapped on its own from 32 MiB and a heap keeps up to 64 MiB of free top, so reads that make
// large blocks again and again find their pages in place. Called once at the start of a
// process, before any other thread; does nothing elsewhere.
void keep_heap_trimmed();

// Runs `let_go`, which frees a large result, while every heap gives back all but 1 MiB of its
// free top, then give_back_freed. A worker thread's heap keeps its free top until a free there
// finds it beyond that threshold, which malloc_trim does not reach: this is how the memory of
// a file's rows goes back once their dialog or tab is closed.
void let_go_and_give_back(const std::function<void()>& let_go);

}  // namespace cw::memory
