/*
 * Answers start questions by scanning an argument list for exact flag words, and keeps one list
 * for the whole process in `g_args`. The language and theme lookups share a helper that judges
 * only the first occurrence of their flag.
 */
#include "core/start_args.h"

#include "core/text.h"

namespace qel {

namespace {
ArgList g_args;
}

bool start_hidden(const ArgList& args) {
  for (const auto& a : args) {
    if (a == "--hidden" || a == "--minimized") return true;
  }
  return false;
}

namespace {
// The argument after the first `flag`, lower-cased, when it is one of the two accepted words.
std::optional<std::string> value_after_flag(const ArgList& args, std::string_view flag,
                                            std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    if (i + 1 >= args.size()) return std::nullopt;
    std::string v = ascii_lower(args[i + 1]);
    if (v == a || v == b) return v;
    // A word not accepted ends the search: "--lang fr --lang en" gives nothing.
    return std::nullopt;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> lang_from_args(const ArgList& args) {
  return value_after_flag(args, "--lang", "de", "en");
}

std::optional<std::string> theme_from_args(const ArgList& args) {
  return value_after_flag(args, "--theme", "dark", "light");
}

// `g_args` has no lock, so this must happen before other threads read it.
void remember_start_args(ArgList args) { g_args = std::move(args); }
const ArgList& remembered_start_args() { return g_args; }

}  // namespace qel
