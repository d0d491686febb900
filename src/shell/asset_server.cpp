/*
 * Turns a request path into a table key, reads that file and wraps it in a reply with status,
 * content type and headers. serve_asset drives the steps: the key is settled first, and the
 * content type follows from the key served, not from the path asked for. A path that matches no
 * file therefore still gets the start page as HTML.
 */
#include "shell/asset_server.h"

#include "core/text.h"
#include "shell/asset_table.h"

namespace qel {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%2F" gives 2 * 16 + 15 = 47, the byte of "/", while a
    // trailing "%2" is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

std::string asset_key_for_path(const AssetTable& table, std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays part of the file name instead of starting a
  // query.
  std::string_view p = request_path.substr(0, request_path.find_first_of("?#"));
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = percent_decode(p);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // For "/docs/" the tries are "/docs", "/docs.html" and "/docs/index.html", in that order.
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
    if (table.find(candidate)) return candidate;
  }
  return "/index.html";
}

std::string content_type_for(std::string_view key) {
  std::size_t dot = key.rfind('.');
  std::size_t slash = key.rfind('/');
  std::string ext;
  // A dot in a folder name is no extension: "/v1.2/data" leaves `ext` empty and gets the fallback
  // type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    ext = ascii_lower(key.substr(dot + 1));
  }
  static const struct {
    std::string_view ext, type;
  } kTypes[] = {
      {"html", "text/html"},  {"js", "text/javascript"}, {"css", "text/css"},
      {"png", "image/png"},   {"woff2", "font/woff2"},   {"txt", "text/plain"},
      {"svg", "image/svg+xml"}, {"json", "application/json"}, {"ico", "image/x-icon"},
  };
  for (const auto& t : kTypes) {
    if (t.ext == ext) return std::string(t.type);
  }
  return "application/octet-stream";
}

AssetReply serve_asset(const AssetTable& table, std::string_view request_path,
                       const std::string& csp) {
  AssetReply r;
  r.key = asset_key_for_path(table, request_path);
  auto body = table.read(r.key);
  // Reached when the key is absent or when its stored stream does not decode.
  if (!body) {
    r.status = 404;
    r.content_type = "text/plain";
    return r;
  }
  r.body = std::move(*body);
  r.content_type = content_type_for(r.key);
  if (r.content_type == "text/html") r.headers.emplace_back("Content-Security-Policy", csp);
  return r;
}

}  // namespace qel
