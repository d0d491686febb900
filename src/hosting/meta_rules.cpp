/*
 * Small stateless checks on text from a service's answer: each takes one value and gives back a
 * usable form of it, nothing at all, or a yes or no.
 */
#include "hosting/meta_rules.h"

#include <algorithm>

#include "core/text.h"

namespace qel {

std::optional<std::string> kept_description(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

std::string first_line(std::string_view message) {
  const std::size_t lf = message.find('\n');
  std::string_view line = message.substr(0, lf);
  if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(trim_ws(line));
}

std::optional<std::string> usable_etag(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  for (char ch : *header) {
    auto c = static_cast<unsigned char>(ch);
    // One byte outside the set drops the whole value instead of being cut out, since an altered
    // etag would no longer match; an empty value passes.
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  }
  return header;
}

bool is_commit_id(std::string_view sha) {
  return (sha.size() == 40 || sha.size() == 64) && std::all_of(sha.begin(), sha.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace qel
