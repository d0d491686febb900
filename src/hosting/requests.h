// The requests of the GitHub REST API and the GitLab REST API (v4), and how their statuses are
// judged. Every API call of the program is built and judged here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hosting/host_error.h"
#include "hosting/http_client.h"

namespace qel {

inline constexpr const char* kApiUserAgent = "Qel/1.4.0";
inline constexpr std::chrono::seconds kApiTimeout{20};

// GET `url` on the GitHub API with its media type and version headers; with a token, a bearer
// Authorization header (marked sensitive). A token that cannot stand in a header fails when
// the request is sent, before anything goes out.
HttpRequest github_request(std::string url, const std::optional<std::string>& token);
// GET `url` on a GitLab server; with a token, the PRIVATE-TOKEN header (marked sensitive).
HttpRequest gitlab_request(std::string url, const std::optional<std::string>& token);

// No value: the status is ok (2xx, or 304 for a conditional request). Reads the rate-limit
// headers only for 403 and 429.
std::optional<HostError> github_status(std::uint16_t status, const HttpHeaders& headers);
// No value: the status is 2xx. 401 and 403 become token messages in the language of the moment.
std::optional<HostError> gitlab_status(std::uint16_t status);

// The reset instant of an `x-ratelimit-reset` value (seconds since 1970 UTC), when it is a
// whole number of representable seconds written in visible ASCII.
std::optional<TimePoint> parse_rate_limit_reset(std::string_view value);

// "group/sub" and "name" as GitLab's project id in a URL path: "group%2Fsub%2Fname".
std::string gitlab_project_id(std::string_view owner, std::string_view name);
// Every "/" written as "%2F"; nothing else changes.
std::string encode_gitlab_path(std::string_view path);

}  // namespace qel
