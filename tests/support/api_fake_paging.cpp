/*
 * Splits request targets into parameters and segments, works out which slice of a list a request
 * wants, and builds the Link header that leads a client through the pages. parse_query feeds
 * page_window, whose begin() and end() give a half-open index range; link_header takes the same
 * window but parses the request's query again to rebuild the URL.
 */
#include "support/api_fake_paging.h"

#include <algorithm>

#include "hosting/repo_refs.h"

namespace qel::test {

QueryParams parse_query(std::string_view query) {
  QueryParams out;
  std::size_t start = 0;
  // The `<=` admits one last round at query.size(), where substr still gives an empty item. "a=1&"
  // yields one pair, then start becomes 5 and the loop ends.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view item = query.substr(start, amp - start);
    if (!item.empty()) {
      // Splitting comes before decoding, so an encoded "&" or "=" stays inside its value. An item
      // without "=" is all name with an empty value, because eq is then npos.
      const std::size_t eq = item.find('=');
      std::string name(item.substr(0, eq));
      std::string value(eq == std::string_view::npos ? "" : item.substr(eq + 1));
      out.emplace_back(percent_decode(name), percent_decode(value));
    }
    start = amp + 1;
  }
  return out;
}

std::optional<std::string> query_value(const QueryParams& params, std::string_view name) {
  // The first match wins when a name is repeated.
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return std::nullopt;
}

std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.push_back(percent_decode(path.substr(start, slash - start)));
    start = slash + 1;
  }
  return out;
}

std::size_t PageWindow::begin() const {
  // Clamping makes a page past the end empty: with 45 items at 30 a page, page 2 is 30 to 45 and
  // page 3 is 45 to 45. A page of 0 would wrap around.
  return std::min(total, (page - 1) * per_page);
}
std::size_t PageWindow::end() const {
  return std::min(total, page * per_page);
}
std::size_t PageWindow::total_pages() const {
  // Rounds up, (45 + 29) / 30 = 2, and counts an empty list as one page so that "last" never
  // points to page 0.
  return std::max<std::size_t>(1, (total + per_page - 1) / per_page);
}

PageWindow page_window(const QueryParams& params, std::size_t total, std::size_t default_per_page) {
  auto number = [&](std::string_view name, std::size_t fallback) {
    auto v = query_value(params, name);
    // The empty check is needed because all_of is true for an empty text. Signs, letters and 0
    // also lead to the fallback.
    if (!v || v->empty() || !std::all_of(v->begin(), v->end(), ::isdigit)) return fallback;
    const std::size_t n = std::stoul(*v);
    return n == 0 ? fallback : n;
  };
  PageWindow w;
  w.per_page = std::min<std::size_t>(100, number("per_page", default_per_page));
  w.page = number("page", 1);
  w.total = total;
  return w;
}

std::string link_header(const SeenRequest& request, const PageWindow& window,
                        bool always_first_last) {
  const std::string host = request.header("Host").value_or("localhost");
  auto url_of = [&](std::size_t page) {
    std::string query;
    bool replaced = false;
    for (const auto& [k, v] : parse_query(request.query)) {
      if (!query.empty()) query += '&';
      if (k == "page") {
        query += "page=" + std::to_string(page);
        replaced = true;
      } else {
        query += k + "=" + v;
      }
    }
    // A request without `page` gets it appended: "state=all" becomes "state=all&page=2".
    if (!replaced) query += std::string(query.empty() ? "" : "&") + "page=" + std::to_string(page);
    return "<https://" + host + request.path + "?" + query + ">";
  };
  std::vector<std::string> links;
  const std::size_t last = window.total_pages();
  // Without always_first_last, page 1 of 2 gives next and last, page 2 gives prev and first, and a
  // single page gives an empty header.
  if (window.page < last) links.push_back(url_of(window.page + 1) + "; rel=\"next\"");
  if (window.page > 1) links.push_back(url_of(window.page - 1) + "; rel=\"prev\"");
  if (always_first_last || window.page > 1) links.push_back(url_of(1) + "; rel=\"first\"");
  if (always_first_last || window.page < last) links.push_back(url_of(last) + "; rel=\"last\"");
  std::string out;
  for (const auto& l : links) out += (out.empty() ? "" : ", ") + l;
  return out;
}

}  // namespace qel::test
