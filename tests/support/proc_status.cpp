/*
 * Reads procfs text afresh on every call, so successive values can differ. Both number queries
 * share one line search, and a file that cannot be opened gives 0, just like an absent field.
 */
#include "support/proc_status.h"

#include <fstream>
#include <sstream>

namespace qel::test {

namespace {

std::size_t status_number(const std::string& field) {
  std::ifstream in("/proc/self/status");
  const std::string key = field + ":";
  for (std::string line; std::getline(in, line);) {
    // The colon belongs to the key, so a longer field name with the same beginning does not match.
    // From "VmRSS:   5120 kB" the extraction skips the blanks and stops before the unit, giving
    // 5120.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream rest(line.substr(key.size()));
    std::size_t value = 0;
    rest >> value;
    return value;
  }
  return 0;
}

}  // namespace

std::size_t thread_count() { return status_number("Threads"); }

std::size_t status_kib(const std::string& field) { return status_number(field); }

std::string load_averages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace qel::test
