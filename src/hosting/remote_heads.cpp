/*
 * Asks a git host for its reference advertisement and reduces the answer to branch heads and a
 * default branch. fetch_remote_heads builds the request, then two callbacks work on its local
 * state while the transfer runs: on_head turns an unwanted status into `refused`, on_chunk feeds
 * the reader. Afterwards the outcomes are looked at in a fixed order: transfer error, refused
 * status, then what the reader found.
 */
#include "hosting/remote_heads.h"

#include <algorithm>

#include "core/text.h"
#include "hosting/pkt_line.h"

namespace qel {

namespace {

std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                 static_cast<unsigned char>(in[i + 1]) << 8 | static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = in.size() - i;
  // One or two bytes left over still give four characters, filled up with "=": "a" becomes "YQ=="
  // and "a:" becomes "YTo=".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

bool lists(const std::vector<BranchHead>& heads, std::string_view name) {
  return std::any_of(heads.begin(), heads.end(),
                     [&](const BranchHead& h) { return h.name == name; });
}

}  // namespace

std::string pick_default_branch(const std::vector<BranchHead>& heads,
                                const std::optional<std::string>& symref_head) {
  if (symref_head) return *symref_head;
  if (lists(heads, "main")) return "main";
  if (lists(heads, "master")) return "master";
  // The empty name is for direct callers; result() of the reader reports an empty list as an error
  // before it gets here.
  return heads.empty() ? std::string() : heads.front().name;
}

HttpRequest remote_heads_request(const Hosts& hosts, std::string_view host, std::string_view owner,
                                 std::string_view name, const std::optional<std::string>& token) {
  std::string url = "https://";
  url.append(host).append("/").append(owner).append("/").append(name);
  url += ".git/info/refs?service=git-upload-pack";
  HttpRequest r("GET", std::move(url));
  r.header("User-Agent", kGitUserAgent);
  if (token) {
    std::string user = iequals_ascii(host, hosts.github_web) ? "x-access-token" : "oauth2";
    // Marked sensitive because base64 hides nothing: the token can be read straight back from the
    // value.
    r.header("Authorization", "Basic " + base64(user + ":" + *token), true);
  }
  r.timeout = kGitTimeout;
  return r;
}

Expected<RemoteHeads, HostError> fetch_remote_heads(const HttpClient& client, const Hosts& hosts,
                                                    std::string_view host, std::string_view owner,
                                                    std::string_view name,
                                                    const std::optional<std::string>& token) {
  RefAdvertisementReader reader;
  std::optional<HostError> refused;
  BodyStream stream;
  stream.on_head = [&](const HttpResponseHead& head) {
    switch (head.status) {
      case 200:
        return true;
      case 401:
      case 403:
      case 404:
        refused = HostError::not_found();
        break;
      case 429:
        refused = HostError::rate_limited();
        break;
      default:
        refused = HostError::status_code(head.status);
        break;
    }
    // Stopping here is no transfer error: send_streamed still succeeds, and `refused` alone
    // carries the reason to the check after it.
    return false;
  };
  stream.on_chunk = [&](std::string_view chunk) { return reader.feed(chunk); };

  auto sent = client.send_streamed(remote_heads_request(hosts, host, owner, name, token), stream);
  if (!sent) return unexpected(error_chain_text(std::move(sent).error()));
  if (refused) return unexpected(std::move(*refused));
  return reader.result();
}

}  // namespace qel
