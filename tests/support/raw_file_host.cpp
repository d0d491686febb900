/*
 * Serves bodies from a map keyed by path, filled by the test and read on the server's connection
 * threads. Each request copies the hook and the matching file under the mutex, then answers
 * without it.
 */
#include "support/raw_file_host.h"

#include <optional>

namespace qel::test {

RawFileHost::RawFileHost()
    : server_([this](const SeenRequest& req, Reply& reply) { answer(req, reply); }) {}

void RawFileHost::route(HttpClient& client, const std::string& host) const {
  client.route_to_loopback(host, server_.port());
}

void RawFileHost::put(const std::string& path, std::string body, std::string content_type) {
  std::lock_guard lk(mutex_);
  files_[path] = File{std::move(body), std::move(content_type)};
}

void RawFileHost::set_hook(Hook hook) {
  std::lock_guard lk(mutex_);
  hook_ = std::move(hook);
}

std::vector<std::string> RawFileHost::paths() const {
  std::vector<std::string> out;
  for (const SeenRequest& r : server_.requests()) out.push_back(r.path);
  return out;
}

void RawFileHost::answer(const SeenRequest& req, Reply& reply) {
  Hook hook;
  std::optional<File> file;
  {
    std::lock_guard lk(mutex_);
    hook = hook_;
    // The lookup uses the path without its query and happens before the hook runs, so a put() made
    // by the hook shows only from the next request on.
    if (auto it = files_.find(req.path); it != files_.end()) file = it->second;
  }
  // Called outside the lock, so the hook may itself call put() or set_hook() without deadlock.
  if (hook && hook(req, reply)) return;
  if (!file) return reply.send(404, "404: Not Found");
  reply.send(200, file->body, file->content_type);
}

}  // namespace qel::test
