/*
 * Finds repository and owner references in free text and sorts out what cannot be read as one.
 * parse_repo_refs cuts the text with next_ref_token and gives each piece to parse_token, which
 * strips punctuation, schemes and user prefixes and then picks the GitHub or the GitLab path
 * parser by host. Those parsers split the path, check each part they keep against the service's
 * naming rules and decode a branch if the route names one. Tokens travel as views into the text,
 * so that text has to stay unchanged and alive during the scan.
 */
#include "hosting/repo_refs.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "core/text.h"

namespace qel {

RepoRef RepoRef::repo(std::string host, std::string owner, std::string name,
                      std::optional<std::string> branch) {
  RepoRef r;
  r.kind = Kind::Repo;
  r.host = std::move(host);
  r.owner = std::move(owner);
  r.name = std::move(name);
  r.branch = std::move(branch);
  return r;
}

RepoRef RepoRef::owner_only(std::string host, std::string owner) {
  RepoRef r;
  r.kind = Kind::Owner;
  r.host = std::move(host);
  r.owner = std::move(owner);
  return r;
}

namespace {

// Hash for the duplicate check in parse_repo_refs. It has to agree with RepoRef's equality: two
// references that compare equal must give the same hash, so a change to one needs a look at the
// other.
std::size_t ref_hash(const RepoRef& r) {
  std::size_t h = std::hash<std::string>{}(r.host);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(r.owner));
  mix(std::hash<std::string>{}(r.name));
  // The added 1 keeps a branch whose hash is 0 apart from no branch at all.
  mix(r.branch ? std::hash<std::string>{}(*r.branch) + 1 : 0);
  mix(static_cast<std::size_t>(r.kind));
  return h;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Call it after is_hex has accepted the character; anything else would fall through to the last
// line and give a meaningless number.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Just the segment is lowered, so an entry of `names` has to be in lower case to match.
template <std::size_t N>
bool is_reserved(const std::array<std::string_view, N>& names, std::string_view segment) {
  const std::string lower = ascii_lower(segment);
  return std::find(names.begin(), names.end(), lower) != names.end();
}

bool ends_with_git(std::string_view s) {
  return s.size() >= 4 && ascii_lower(s.substr(s.size() - 4)) == ".git";
}

// Case counts here, unlike in the host and ".git" checks.
bool is_route_keyword(std::string_view s) { return s == "tree" || s == "blob" || s == "commits"; }

// Splits at "/" and drops empty segments.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    // Empty pieces come from leading, trailing and doubled slashes: "/a//b/" gives "a" and "b".
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

std::string_view cut_query_and_fragment(std::string_view path) {
  // npos is the largest size, so the minimum is the earlier of the two marks, or the whole path
  // when neither occurs: "o/r?x#y" becomes "o/r".
  return path.substr(0, std::min(path.find('?'), path.find('#')));
}

std::string join(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

// A branch taken from an address; one with control characters is no branch we keep.
std::optional<std::string> decoded_branch(const std::vector<std::string_view>& parts,
                                          std::size_t from) {
  // Decoding comes after the split into segments, so an encoded slash ends up in the branch name:
  // both "feature/x" and "feature%2Fx" give "feature/x".
  std::string branch = percent_decode(join(parts, from, parts.size()));
  // This check must follow the decoding, as "%0A" turns into a line feed only there.
  if (has_control_char(branch)) return std::nullopt;
  return branch;
}

bool valid_github_owner(std::string_view owner) {
  if (owner.empty() || owner.size() > 39 || owner.front() == '-') return false;
  for (char c : owner)
    if (!is_ascii_alnum(c) && c != '-') return false;
  return !is_reserved(RESERVED_GITHUB_NAMES, owner);
}

bool valid_github_name(std::string_view name) {
  if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
  for (char c : name)
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

bool valid_gitlab_segment(std::string_view seg) {
  if (seg.empty() || seg.size() > 255 || seg.front() == '-' || seg.front() == '.') return false;
  for (char c : seg)
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return !seg.ends_with(".atom");
}

std::optional<RepoRef> parse_github_path(std::string_view path, const Hosts& hosts) {
  const std::vector<std::string_view> segs = path_segments(cut_query_and_fragment(path));
  if (segs.empty() || !valid_github_owner(segs[0])) return std::nullopt;
  std::string host = ascii_lower(hosts.github_web);
  if (segs.size() == 1) return RepoRef::owner_only(std::move(host), std::string(segs[0]));

  std::string_view name = segs[1];
  // The suffix goes before the name is checked, so a segment that is just ".git" becomes empty and
  // is refused.
  if (ends_with_git(name)) name.remove_suffix(4);
  if (!valid_github_name(name)) return std::nullopt;

  std::optional<std::string> branch;
  // A route needs owner, name, keyword and at least one branch segment: "o/r/tree/feature/x" has
  // five and gives the branch "feature/x". With fewer segments or another word in third place, the
  // reference stands without a branch.
  if (segs.size() >= 4 && is_route_keyword(segs[2])) {
    branch = decoded_branch(segs, 3);
    // An unusable branch refuses the whole reference, so that it does not silently come to mean
    // the default branch.
    if (!branch) return std::nullopt;
  }
  return RepoRef::repo(std::move(host), std::string(segs[0]), std::string(name), std::move(branch));
}

// Removes `prefix` (ASCII letter case ignored) from the front of `s` when it is there.
bool strip_prefix_ci(std::string& s, std::string_view prefix) {
  if (!starts_with_ci(s, prefix)) return false;
  s.erase(0, prefix.size());
  return true;
}

bool is_trim_char(char c) {
  static constexpr std::string_view kTrim = "!\"'()*,;<>?[]`";
  return kTrim.find(c) != std::string_view::npos;
}

// Quotes and brackets go first, then a colon or full stop at the end: a quoted "o/r." loses its
// quotes and then the dot. A dot in front stays.
std::string_view clean_token(std::string_view t) {
  while (!t.empty() && is_trim_char(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_trim_char(t.back())) t.remove_suffix(1);
  while (!t.empty() && (t.back() == ':' || t.back() == '.')) t.remove_suffix(1);
  return t;
}

std::optional<RepoRef> parse_token(std::string_view raw, const Hosts& hosts) {
  const std::string_view cleaned = clean_token(raw);
  if (cleaned.empty()) return std::nullopt;
  std::string token(cleaned);

  // SSH form: git@host:path
  if (token.starts_with("git@") || token.starts_with("GIT@")) {
    // The search starts behind the four characters of "git@". Without a colon the token goes on to
    // the prefix stripping below.
    const std::size_t colon = token.find(':', 4);
    if (colon != std::string::npos) {
      const std::string host = ascii_lower(std::string_view(token).substr(4, colon - 4));
      const std::string_view rest = std::string_view(token).substr(colon + 1);
      if (is_gitlab_host(host, hosts)) return parse_gitlab_path(host, rest);
      if (host != ascii_lower(hosts.github_web)) return std::nullopt;
      // Rewritten as host/path, so the GitHub branch further down reads it like a web address.
      token = host + "/" + std::string(rest);
    }
  }

  bool has_scheme = false;
  for (std::string_view scheme : {"git+", "https://", "http://", "ssh://", "git://"})
    has_scheme = strip_prefix_ci(token, scheme) || has_scheme;
  strip_prefix_ci(token, "git@");
  strip_prefix_ci(token, "www.");

  // Lowering ASCII letters keeps the length, so positions in `lower` hold for `token` as well.
  const std::string lower = ascii_lower(token);
  const std::size_t sep = token.find_first_of("/:");
  const std::string_view host_part = std::string_view(token).substr(0, sep);
  if (is_gitlab_host(host_part, hosts) && sep != std::string::npos)
    return parse_gitlab_path(ascii_lower(host_part), std::string_view(token).substr(sep + 1));

  const std::string github = ascii_lower(hosts.github_web);
  // The separator has to follow the host directly, else a longer host name that begins the same
  // way would pass; the size check comes first and keeps the index in range.
  if (lower.size() > github.size() && lower.starts_with(github) &&
      (lower[github.size()] == '/' || lower[github.size()] == ':'))
    return parse_github_path(std::string_view(token).substr(github.size() + 1), hosts);

  // A scheme, "@" or ":" left at this point belongs to some other host, which must not be mistaken
  // for an owner.
  if (has_scheme || token.find_first_of("@:") != std::string::npos) return std::nullopt;

  // A bare owner/name pair.
  std::string_view pair = token;
  while (!pair.empty() && pair.front() == '/') pair.remove_prefix(1);
  while (!pair.empty() && pair.back() == '/') pair.remove_suffix(1);
  const std::size_t slash = pair.find('/');
  // Exactly one slash makes a pair: "o/r" passes, "o" and "o/r/x" do not.
  if (slash == std::string_view::npos || pair.find('/', slash + 1) != std::string_view::npos)
    return std::nullopt;
  if (pair.substr(0, slash).find('.') != std::string_view::npos) return std::nullopt;
  return parse_github_path(pair, hosts);
}

bool is_split_point(char32_t c) { return c == ',' || c == ';' || c == '|' || is_unicode_space(c); }

bool is_shell_word(std::string_view piece) {
  const std::string lower = ascii_lower(piece);
  return lower == "gh" || lower == "git" || lower == "repo" || lower == "clone";
}

}  // namespace

// Leaves pos behind the separator that ended the piece, so the next call goes on from there. In
// "git clone o/r, x/y" the words "git" and "clone" are skipped and "o/r" is returned; the next
// call passes the empty piece after the comma and returns "x/y".
std::optional<std::string_view> next_ref_token(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const std::size_t start = pos;
    std::size_t end = pos;
    while (pos < text.size()) {
      // Reading a code point moves pos, so its start is saved first: a separator, which may be
      // several bytes long, then stays out of the piece.
      end = pos;
      if (is_split_point(next_code_point(text, pos))) break;
      end = pos;
    }
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty() && !is_shell_word(piece)) return piece;
  }
  return std::nullopt;
}

std::optional<RepoRef> parse_gitlab_path(std::string_view host, std::string_view path) {
  if (!is_valid_host(host)) return std::nullopt;
  std::vector<std::string_view> segs = path_segments(cut_query_and_fragment(path));
  if (!segs.empty() && iequals_ascii(segs[0], "groups")) segs.erase(segs.begin());

  // A lone "-" parts the project from the page within it. "a/b/c/-/tree/main" gives the owner
  // "a/b", the name "c" and the branch "main".
  const auto dash = std::find(segs.begin(), segs.end(), std::string_view("-"));
  std::vector<std::string_view> project(segs.begin(), dash);
  std::vector<std::string_view> route;
  if (dash != segs.end()) route.assign(dash + 1, segs.end());

  // The reserved names are looked up for the first segment alone; deeper groups and projects may
  // carry them.
  if (project.empty() || is_reserved(RESERVED_GITLAB_NAMES, project[0])) return std::nullopt;
  if (ends_with_git(project.back())) project.back().remove_suffix(4);
  for (std::string_view seg : project)
    if (!valid_gitlab_segment(seg)) return std::nullopt;

  if (project.size() == 1) return RepoRef::owner_only(std::string(host), std::string(project[0]));

  std::optional<std::string> branch;
  if (route.size() >= 2 && is_route_keyword(route[0])) {
    branch = decoded_branch(route, 1);
    if (!branch) return std::nullopt;
  }
  return RepoRef::repo(std::string(host), join(project, 0, project.size() - 1),
                       std::string(project.back()), std::move(branch));
}

RefScan parse_repo_refs(std::string_view text, const Hosts& hosts) {
  // Rejected tokens go back to the page as they stand, so they must be valid UTF-8.
  std::string owned;
  // `owned` lives as long as the scan because the tokens become views into it.
  if (!valid_utf8(text)) {
    owned = utf8_lossy(text);
    text = owned;
  }
  RefScan scan;
  // The references found so far, by position in `refs`: a new one goes in at the end and comes
  // out again when an equal one is already there.
  const auto hash = [&refs = scan.refs](std::size_t i) { return ref_hash(refs[i]); };
  const auto same = [&refs = scan.refs](std::size_t a, std::size_t b) { return refs[a] == refs[b]; };
  // The set holds positions, not pointers, so it survives a reallocation of `refs`.
  std::unordered_set<std::size_t, decltype(hash), decltype(same)> seen(0, hash, same);
  std::size_t pos = 0;
  while (const std::optional<std::string_view> token = next_ref_token(text, pos)) {
    std::optional<RepoRef> ref = parse_token(*token, hosts);
    if (!ref) {
      scan.rejected.emplace_back(*token);
      continue;
    }
    scan.refs.push_back(std::move(*ref));
    // The new element must be in `refs` before the insert, as hash and comparison read it there.
    // When the insert fails, its position was not stored and the element can go: the second "o/r"
    // gets position 1, equals position 0 and is removed. Rejected tokens are kept with their
    // repeats.
    if (!seen.insert(scan.refs.size() - 1).second) scan.refs.pop_back();
  }
  return scan;
}

std::string percent_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must be there, else the "%" stays as it is: "%2F" gives 2 * 16 + 15 = 47, a
    // slash, while "%2" and "%zz" are unchanged. Decoded text is not decoded again, so "%252F"
    // gives "%2F".
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      bytes += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  // Decoded bytes may form broken UTF-8 even when the input was plain ASCII.
  return utf8_lossy(bytes);
}

bool is_gitlab_host(std::string_view host, const Hosts& hosts) {
  if (host.empty()) return false;
  // The prefix lets self-hosted servers in by name alone; whether the host is well formed is
  // checked in parse_gitlab_path.
  return iequals_ascii(host, hosts.gitlab) || starts_with_ci(host, "gitlab.");
}

bool is_valid_host(std::string_view host) {
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    // At most five digits keep the value at 99999 or below, so the sum cannot overflow before the
    // range check.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    host = host.substr(0, colon);
  }
  // One trailing dot (a fully qualified name) is allowed.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  // With <= an empty label at the very end is examined too: "a.." loses one dot above, and the
  // remaining "a." fails here.
  while (start <= host.size()) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label)
      if (!is_ascii_alnum(c) && c != '-') return false;
    start = dot + 1;
  }
  return true;
}

}  // namespace qel
