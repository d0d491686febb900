// A loopback host of raw files by path, as the hosting services serve a file of a commit:
//
//   RawFileHost raw;
//   raw.route(client, hosts.github_raw);
//   raw.put("/octo/tool/" + sha + "/readme.md", "# Tool\n");
//   raw.put("/grp/sub/tool/-/raw/" + sha + "/README.md", "\xE4", "text/plain; charset=latin1");
//
// A path that was not put answers 404. A hook sees every request first and may answer it
// itself (drop the connection, break off mid-body).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hosting/http_client.h"
#include "support/http_server.h"

namespace qel::test {

class RawFileHost {
 public:
  using Hook = std::function<bool(const SeenRequest&, Reply&)>;

  RawFileHost();
  RawFileHost(const RawFileHost&) = delete;
  RawFileHost& operator=(const RawFileHost&) = delete;

  // Sends `client`'s requests for `host` (any port) here.
  void route(HttpClient& client, const std::string& host) const;
  void put(const std::string& path, std::string body, std::string content_type = "text/plain");
  void set_hook(Hook hook);

  std::vector<SeenRequest> requests() const { return server_.requests(); }
  // The paths asked for, in order.
  std::vector<std::string> paths() const;

 private:
  struct File {
    std::string body, content_type;
  };
  void answer(const SeenRequest& req, Reply& reply);

  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
  Hook hook_;
  HttpServer server_;  // last: stops before the state it reads goes away
};

}  // namespace qel::test
