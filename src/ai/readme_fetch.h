// The README of a repository's head commit, fetched from its host's raw-file address.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ai/readme_file.h"
#include "core/hosts.h"

namespace qel {

class HttpClient;

// The file names tried, in this order.
inline constexpr std::array<std::string_view, 6> kReadmeNames = {
    "README.md", "readme.md", "Readme.md", "README", "README.rst", "README.txt"};

inline constexpr std::chrono::seconds kReadmeTimeout{15};

// The raw-file address of `file` at commit `sha`: on the GitHub raw-file host for a repository
// of the GitHub web host (ASCII case ignored), else the host's "/-/raw/" form. Owner segments
// (a GitLab group path keeps its "/"), name, commit and file are each percent-encoded.
std::string readme_url(const Hosts& hosts, std::string_view host, std::string_view owner,
                       std::string_view name, std::string_view sha, std::string_view file);

// Tries each of kReadmeNames in turn with a plain GET (no header of ours, no credentials, a
// total time-out of kReadmeTimeout): a status outside 2xx moves on to the next name; the first
// success gives that name and at most kReadmeMaxBytes of its body, decoded by the charset that
// Content-Type names (else UTF-8). A request without an answer, or a body that breaks off,
// ends the search with none, as does the last name failing.
std::optional<ReadmeFile> fetch_readme(const HttpClient& client, const Hosts& hosts,
                                       std::string_view host, std::string_view owner,
                                       std::string_view name, std::string_view sha);

}  // namespace qel
