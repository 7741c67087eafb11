// The process's resident memory, as the kernel counts it, for benchmarks that report it.
#pragma once

namespace cw::bench {

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM"); NaN where there is none.
double status_mib(const char* field);

// Starts the high-water mark ("VmHWM") again from what is resident now (writing 5 to
// /proc/self/clear_refs); false where the kernel offers no such reset.
bool reset_peak();

}  // namespace cw::bench
