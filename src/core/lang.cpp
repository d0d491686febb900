/*
 * Holds one process-wide flag, false at start, by which `tr` returns its `en` or its `de` text.
 */
#include "core/lang.h"

#include <atomic>

namespace qel {

namespace {
std::atomic<bool> g_english{false};
}

bool lang_is_english() { return g_english.load(std::memory_order_relaxed); }
void set_lang_english(bool english) { g_english.store(english, std::memory_order_relaxed); }
// The match is exact: "EN" or "en-US" clears the flag just as "de" does.
void set_lang_from_code(std::string_view code) { set_lang_english(code == "en"); }

std::string tr(std::string_view de, std::string_view en) {
  return std::string(lang_is_english() ? en : de);
}

std::string repo_count_text(std::uint64_t count) {
  if (count == 1) return "1 Repository";
  return std::to_string(count) + " Repositories";
}

}  // namespace qel
