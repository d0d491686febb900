/*
 * Builds a repository's web link by joining the parts as given and escaping only the branch.
 */
#include "hosting/web_links.h"

#include "core/text.h"

namespace qel {

namespace {

// "%" is in the set so that a branch already containing "%23" comes back as that text after
// decoding, not as "#".
bool needs_escape(char32_t c) {
  return c == '%' || c == '#' || c == '?' || c < 0x20 || c == 0x7F || is_unicode_space(c);
}

// Escapes the characters that would end or split the link; everything else stays as it is.
std::string escape_branch(std::string_view branch) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(branch.size());
  std::size_t pos = 0;
  while (pos < branch.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(branch, pos);
    const std::string_view bytes = branch.substr(start, pos - start);
    if (!needs_escape(c)) {
      out += bytes;
      continue;
    }
    // Escapes byte by byte, so a three-byte character gives three escapes; a space (0x20) gives
    // "%20".
    for (unsigned char b : bytes) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string web_url(const Hosts& hosts, std::string_view host, std::string_view owner,
                    std::string_view name, const std::optional<std::string>& branch) {
  std::string url = "https://";
  url += host;
  url += '/';
  url += owner;
  url += '/';
  url += name;
  if (branch) {
    // The host comparison ignores ASCII letter case, so a differently written GitHub host still
    // gets the GitHub form.
    url += iequals_ascii(host, hosts.github_web) ? "/tree/" : "/-/tree/";
    url += escape_branch(*branch);
  }
  return url;
}

}  // namespace qel
