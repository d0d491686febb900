// What the GitHub and GitLab fakes share: query parameters, path segments and list pages with
// the services' paging headers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/http_server.h"

namespace qel::test {

// The query's parameters in order, names and values percent-decoded.
using QueryParams = std::vector<std::pair<std::string, std::string>>;
QueryParams parse_query(std::string_view query);
std::optional<std::string> query_value(const QueryParams& params, std::string_view name);

// The path split at "/" (empty pieces dropped), each piece percent-decoded on its own, so an
// encoded "%2F" stays inside its segment.
std::vector<std::string> path_segments(std::string_view path);

// One page of a list: `per_page` (default `default_per_page`, at most 100) and `page` (from 1).
struct PageWindow {
  std::size_t page = 1;
  std::size_t per_page = 30;
  std::size_t total = 0;
  std::size_t begin() const;  // first index on the page
  std::size_t end() const;    // one past the last
  std::size_t total_pages() const;
};
PageWindow page_window(const QueryParams& params, std::size_t total, std::size_t default_per_page);

// A Link header (RFC 8288): the request's own URL on the Host it was sent to, with `page`
// replaced, for rel "next" and "prev" where there are such pages, and "first" and "last": always
// with `always_first_last` (GitLab), else only away from that end (GitHub).
std::string link_header(const SeenRequest& request, const PageWindow& window,
                        bool always_first_last);

}  // namespace qel::test
