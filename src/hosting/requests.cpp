/*
 * Builds the GET requests for the two hosting APIs and judges the statuses that come back, where
 * no value means success and a HostError says what went wrong. The status of a reply goes to the
 * judge of the same service; the GitHub one also takes the headers, since the reset time of a
 * used-up quota is read from them. Nothing here keeps state of its own.
 */
#include "hosting/requests.h"

#include <chrono>
#include <limits>

#include "core/lang.h"

namespace qel {

HttpRequest github_request(std::string url, const std::optional<std::string>& token) {
  HttpRequest r("GET", std::move(url));
  r.header("User-Agent", kApiUserAgent)
      .header("Accept", "application/vnd.github+json")
      .header("X-GitHub-Api-Version", "2022-11-28");
  if (token) r.header("Authorization", "Bearer " + *token, true);
  r.timeout = kApiTimeout;
  return r;
}

HttpRequest gitlab_request(std::string url, const std::optional<std::string>& token) {
  HttpRequest r("GET", std::move(url));
  r.header("User-Agent", kApiUserAgent);
  if (token) r.header("PRIVATE-TOKEN", *token, true);
  r.timeout = kApiTimeout;
  return r;
}

std::optional<TimePoint> parse_rate_limit_reset(std::string_view v) {
  if (v.empty()) return std::nullopt;
  for (char ch : v) {
    auto c = static_cast<unsigned char>(ch);
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  }
  bool negative = false;
  std::size_t i = 0;
  if (v[0] == '+' || v[0] == '-') {
    negative = v[0] == '-';
    i = 1;
  }
  // A lone sign has no digits and gives no value rather than 0.
  if (i == v.size()) return std::nullopt;
  // Accumulated as a negative number so that the most negative value fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return std::nullopt;
    int d = v[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. Division rounds toward zero,
    // so the bound is exact: at n = -922337203685477580 the digit 8 passes and reaches the
    // minimum, while 9 gives the bound -922337203685477579 and is refused.
    if (n < (kMin + d) / 10) return std::nullopt;
    n = n * 10 - d;
  }
  if (!negative) {
    // "9223372036854775808" without a minus ends on kMin, whose negation does not fit in 64 bits.
    if (n == kMin) return std::nullopt;
    n = -n;
  }
  // Any 64-bit count of seconds fits the time type; the instant must be a date-time we can show.
  const TimePoint t(std::chrono::seconds{n});
  if (!in_text_range(t)) return std::nullopt;
  return t;
}

std::optional<HostError> github_status(std::uint16_t status, const HttpHeaders& headers) {
  if ((status >= 200 && status <= 299) || status == 304) return std::nullopt;
  auto reset = [&]() -> std::optional<TimePoint> {
    auto v = headers.first("x-ratelimit-reset");
    return v ? parse_rate_limit_reset(*v) : std::nullopt;
  };
  if (status == 403) {
    // A 403 counts as a rate limit only when the remaining count is exactly "0"; with the header
    // absent or different it stays a plain 403.
    if (headers.first("x-ratelimit-remaining") == std::optional<std::string>("0"))
      return HostError::rate_limited(reset());
    return HostError::status_code(403);
  }
  if (status == 429) return HostError::rate_limited(reset());
  if (status == 404) return HostError::not_found();
  return HostError::status_code(status);
}

std::optional<HostError> gitlab_status(std::uint16_t status) {
  // Unlike github_status, a 304 is no success here and falls through to the plain status error.
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status == 401)
    return HostError::message(tr("Das GitLab-Token ist ungültig oder abgelaufen.",
                                 "The GitLab token is invalid or has expired."));
  if (status == 403)
    return HostError::message(
        tr("Keine Berechtigung – dem GitLab-Token fehlt das Recht „read_api“.",
           "No permission – the GitLab token lacks the “read_api” scope."));
  if (status == 404) return HostError::not_found();
  if (status == 429) return HostError::rate_limited();
  return HostError::status_code(status);
}

std::string encode_gitlab_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // A literal slash would split the project id into several URL path segments.
    if (c == '/')
      out += "%2F";
    else
      out += c;
  }
  return out;
}

std::string gitlab_project_id(std::string_view owner, std::string_view name) {
  std::string path(owner);
  path += '/';
  path += name;
  return encode_gitlab_path(path);
}

}  // namespace qel
