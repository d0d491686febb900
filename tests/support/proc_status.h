// What the kernel tells about this process and the machine: its thread count and memory from
// /proc/self/status, and the load averages from /proc/loadavg, for tests and benchmarks.
#pragma once

#include <cstddef>
#include <string>

namespace qel::test {

// The process's threads now ("Threads:").
std::size_t thread_count();
// A field of /proc/self/status given in kB ("VmRSS", "VmHWM"), in KiB; 0 when absent.
std::size_t status_kib(const std::string& field);
// The three load averages as /proc/loadavg gives them ("1.24 3.57 1.94").
std::string load_averages();

}  // namespace qel::test
