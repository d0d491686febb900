/*
 * Looks for a README by trying candidate names at a host's raw-file address until one succeeds.
 * For each name fetch_readme builds the address with readme_url and streams the answer through two
 * callbacks: the first judges the status and notes the charset, the second collects the body up to
 * the cap. Decoding waits until all bytes are in, so a character split between two pieces stays
 * whole.
 */
#include "ai/readme_fetch.h"

#include "core/charset.h"
#include "core/text.h"
#include "hosting/http_client.h"

namespace qel {

namespace {

// Each "/"-separated segment encoded on its own; the separators stay.
std::string encode_path(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // For the last segment slash is npos and the length is huge; substr cuts it to what remains.
    out += percent_encode_segment(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string readme_url(const Hosts& hosts, std::string_view host, std::string_view owner,
                       std::string_view name, std::string_view sha, std::string_view file) {
  const std::string tail = encode_path(owner) + "/" + percent_encode_segment(name);
  if (iequals_ascii(host, hosts.github_web)) {
    return "https://" + hosts.github_raw + "/" + tail + "/" + percent_encode_segment(sha) + "/" +
           percent_encode_segment(file);
  }
  return "https://" + std::string(host) + "/" + tail + "/-/raw/" + percent_encode_segment(sha) +
         "/" + percent_encode_segment(file);
}

std::optional<ReadmeFile> fetch_readme(const HttpClient& client, const Hosts& hosts,
                                       std::string_view host, std::string_view owner,
                                       std::string_view name, std::string_view sha) {
  for (const std::string_view file : kReadmeNames) {
    HttpRequest req("GET", readme_url(hosts, host, owner, name, sha, file));
    req.timeout = kReadmeTimeout;
    // Declared inside the loop so that nothing from a failed name carries over to the next.
    bool ok = false;
    std::optional<std::string> charset;
    std::string body;
    BodyStream stream;
    stream.on_head = [&](const HttpResponseHead& head) {
      ok = head.status >= 200 && head.status <= 299;
      if (ok) {
        if (auto type = head.headers.first("Content-Type")) charset = content_type_charset(*type);
      }
      return ok;
    };
    stream.on_chunk = [&](std::string_view piece) {
      // The subtraction cannot wrap, since reading stops once the cap is reached. With 262,000
      // bytes held, a piece of 1,000 adds just 144.
      body.append(piece.substr(0, kReadmeMaxBytes - body.size()));
      return body.size() < kReadmeMaxBytes;
    };
    auto head = client.send_streamed(req, stream);
    if (!head) return std::nullopt;  // no answer, or the body broke off
    if (!ok) continue;
    return ReadmeFile{std::string(file), decode_to_utf8(body, charset)};
  }
  return std::nullopt;
}

}  // namespace qel
