// Repository and owner references found in free text: web addresses, clone addresses and bare
// owner/name pairs on GitHub, the GitLab service and self-hosted GitLab servers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hosts.h"

namespace qel {

// One reference: a repository (host, owner path, name, optional branch) or an owner (a user, an
// organisation or a GitLab group: host and owner only). The host is ASCII lower-case; owner, name
// and branch keep the letter case of the text. On GitLab the owner is the group path, nested
// groups joined by "/".
struct RepoRef {
  enum class Kind { Repo, Owner };

  Kind kind = Kind::Repo;
  std::string host;
  std::string owner;
  std::string name;                   // empty for an owner reference
  std::optional<std::string> branch;  // never set for an owner reference

  bool is_owner() const { return kind == Kind::Owner; }

  static RepoRef repo(std::string host, std::string owner, std::string name,
                      std::optional<std::string> branch = std::nullopt);
  static RepoRef owner_only(std::string host, std::string owner);

  friend bool operator==(const RepoRef&, const RepoRef&) = default;
};

// The result of scanning a text.
struct RefScan {
  std::vector<RepoRef> refs;          // first appearance first, no duplicates
  std::vector<std::string> rejected;  // tokens that gave no reference, as written, repeats kept
};

// First path segments that are pages of the GitHub site, never owners (compared lower-cased).
inline constexpr std::array<std::string_view, 39> RESERVED_GITHUB_NAMES = {
    "about",       "account",       "apps",
    "blog",        "codespaces",    "collections",
    "contact",     "copilot",       "customer-stories",
    "dashboard",   "enterprise",    "events",
    "explore",     "features",      "gist",
    "issues",      "login",         "logout",
    "marketplace", "new",           "notifications",
    "orgs",        "organizations", "pricing",
    "pulls",       "search",        "security",
    "settings",    "site",          "sponsors",
    "team",        "topics",        "trending",
    "users",       "readme",        "join",
    "signup",      "watching",      "stars"};

// First project-path segments on GitLab that are never groups or users (compared lower-cased).
inline constexpr std::array<std::string_view, 8> RESERVED_GITLAB_NAMES = {
    "-", "explore", "dashboard", "users", "help", "search", "admin", "api"};

// Every repository and owner reference in `text`, plus the tokens that are none. Never fails and
// touches no network.
RefScan parse_repo_refs(std::string_view text, const Hosts& hosts);

// The tokenizer of parse_repo_refs: the next token at or after `pos` (which is advanced past it),
// or nothing at the end of the text. Tokens are split at Unicode white space, ",", ";" and "|";
// empty pieces and the shell words "gh", "git", "repo" and "clone" are skipped.
std::optional<std::string_view> next_ref_token(std::string_view text, std::size_t& pos);

// A GitLab address's path on `host` (already ASCII lower-case; letter case of the path as
// written). Nothing when the path names no project or group, or when the host is no valid host.
std::optional<RepoRef> parse_gitlab_path(std::string_view host, std::string_view path);

// Percent escapes ("%" and two hex digits) decoded; malformed ones stay literal. The resulting
// bytes are read as UTF-8, invalid sequences becoming U+FFFD.
std::string percent_decode(std::string_view s);

// The GitLab service host, or any host beginning with "gitlab." (ASCII letter case ignored).
bool is_gitlab_host(std::string_view host, const Hosts& hosts);

// A DNS name (labels of ASCII letters, digits and "-", joined by ".") with an optional ":port".
// Anything else, "user@host" included, is no host we reference or contact.
bool is_valid_host(std::string_view host);

}  // namespace qel
