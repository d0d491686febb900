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

std::optional<std::string> lang_from_args(const ArgList& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--lang") continue;
    if (i + 1 >= args.size()) return std::nullopt;
    std::string v = ascii_lower(args[i + 1]);
    if (v == "de" || v == "en") return v;
    return std::nullopt;
  }
  return std::nullopt;
}

void remember_start_args(ArgList args) { g_args = std::move(args); }
const ArgList& remembered_start_args() { return g_args; }

}  // namespace qel
