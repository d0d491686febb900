// Answers the page's requests from the asset table: which file a path names, its content type
// and the headers that go with it. Used by the web view's scheme handler and by the test host.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

class AssetTable;

struct AssetReply {
  int status = 200;  // 404 only when not even the start page is in the table
  std::string key;   // the table key that was served
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string body;
};

// The table key for a request path such as "/", "/app.js?v=2" or "/schrift/x.woff2": the path
// up to the first "?" or "#", without one trailing "/", percent-decoded, and without one
// leading "/"; empty stands for "index.html". Tried as it is, then with ".html", then with
// "/index.html"; when none of them is a file, the start page "/index.html".
std::string asset_key_for_path(const AssetTable& table, std::string_view request_path);

// The content type by the key's extension.
std::string content_type_for(std::string_view key);

// The whole answer. HTML answers carry `csp` as "Content-Security-Policy".
AssetReply serve_asset(const AssetTable& table, std::string_view request_path,
                       const std::string& csp);

}  // namespace qel
