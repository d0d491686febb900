/*
 * Serves `git archive` output over HTTP to code that downloads source zips. answer() takes a
 * request through fixed stages: target_of reads repository and commit from the address, then come
 * the hook and the required headers, then archive() finds or makes the zip and stream_file writes
 * it. The same answer() runs behind the host's own server and, through guard(), inside a GitPeer.
 * Requests may overlap, so mutex_ covers settings, cache and counters, but it is not held while a
 * hook runs or a body is written.
 */
#include "support/archive_host.h"

#include <fstream>

#include "support/api_fake_paging.h"
#include "support/process.h"

namespace qel::test {

namespace fs = std::filesystem;

ArchiveHost::ArchiveHost(GitPeer& peer) : peer_(peer) {
  // Created in the constructor body, once the other members exist, because the handler uses them.
  server_ = std::make_unique<HttpServer>([this](const SeenRequest& req, Reply& reply) {
    if (!answer(req, reply)) reply.send(404, "not an archive address");
  });
}

ArchiveHost::~ArchiveHost() { server_->stop(); }

GitPeer::Guard ArchiveHost::guard() {
  // The returned function holds `this`, so the host must outlive its use by the peer.
  return [this](const SeenRequest& req, Reply& reply) { return answer(req, reply); };
}

void ArchiveHost::set_hook(Hook hook) {
  std::lock_guard lk(mutex_);
  hook_ = std::move(hook);
}

void ArchiveHost::set_piece_size(std::size_t bytes) {
  std::lock_guard lk(mutex_);
  // A size of 0 would make stream_file read nothing, take that for the end of the file and send an
  // empty body.
  piece_size_ = bytes == 0 ? 1 : bytes;
}

void ArchiveHost::set_content_length(bool on) {
  std::lock_guard lk(mutex_);
  content_length_ = on;
}

void ArchiveHost::require_header(std::string name, std::string value) {
  std::lock_guard lk(mutex_);
  required_.emplace_back(std::move(name), std::move(value));
}

std::size_t ArchiveHost::max_in_flight() const {
  std::lock_guard lk(mutex_);
  return max_in_flight_;
}

std::optional<ArchiveHost::Target> ArchiveHost::target_of(const SeenRequest& req) const {
  const std::vector<std::string> seg = path_segments(req.path);
  const std::size_t n = seg.size();
  if (n == 5 && seg[0] == "repos" && seg[3] == "zipball") return Target{seg[1], seg[2], seg[4]};
  if (n == 6 && seg[0] == "api" && seg[1] == "v4" && seg[2] == "projects" &&
      seg[4] == "repository" && seg[5] == "archive.zip") {
    // The encoded slash was decoded inside one segment, so the last slash splits it: "a/b/tool" is
    // owner "a/b" and name "tool".
    const std::size_t slash = seg[3].rfind('/');
    auto sha = query_value(parse_query(req.query), "sha");
    if (slash == std::string::npos || !sha) return std::nullopt;
    return Target{seg[3].substr(0, slash), seg[3].substr(slash + 1), *sha};
  }
  const std::size_t dash = req.path.find("/-/archive/");
  if (dash != std::string::npos) {
    const std::vector<std::string> repo = path_segments(req.path.substr(0, dash));
    // 11 is the length of "/-/archive/".
    const std::vector<std::string> rest = path_segments(req.path.substr(dash + 11));
    if (repo.size() < 2 || rest.size() != 2) return std::nullopt;
    std::string owner = repo[0];
    // All but the last piece form the owner: "/a/b/tool/-/archive/c1/tool-c1.zip" gives "a/b",
    // "tool" and "c1".
    for (std::size_t i = 1; i + 1 < repo.size(); ++i) owner += "/" + repo[i];
    const std::string& name = repo.back();
    if (rest[1] != name + "-" + rest[0] + ".zip") return std::nullopt;
    return Target{owner, name, rest[0]};
  }
  if (n == 4 && seg[2] == "zip") return Target{seg[0], seg[1], seg[3]};
  return std::nullopt;
}

fs::path ArchiveHost::archive(const std::string& owner, const std::string& name,
                              const std::string& commit) {
  const std::string key = owner + "/" + name + "/" + commit;
  // Held while git runs, so two requests for one commit cannot both make the file, and
  // made_.size() gives each cached archive its own number. Failures are not cached, so a commit
  // made later is still found.
  std::lock_guard lk(mutex_);
  if (auto it = made_.find(key); it != made_.end()) return it->second;
  const fs::path bare = peer_.root() / owner / (name + ".git");
  if (!fs::is_directory(bare)) return {};
  const fs::path file = dir_.path() / (std::to_string(made_.size()) + ".zip");
  // Below one root folder named after the repository and the commit, as the services pack them.
  ProcessResult r =
      run_process({"git", "archive", "--format=zip", "--prefix=" + name + "-" + commit + "/", "-o",
                   file.string(), commit},
                  bare, peer_.git_env());
  if (r.exit_code != 0) return {};
  made_.emplace(key, file);
  return file;
}

void ArchiveHost::stream_file(const fs::path& file, Reply& reply) {
  std::size_t piece_size;
  bool with_length;
  {
    // The settings are copied so that the body is written without the lock; otherwise answers
    // would queue and max_in_flight_ could not pass 1.
    std::lock_guard lk(mutex_);
    piece_size = piece_size_;
    with_length = content_length_;
    max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
  }
  std::ifstream in(file, std::ios::binary);
  reply.status(200);
  reply.header("Content-Type", "application/zip");
  if (with_length) reply.header("Content-Length", std::to_string(fs::file_size(file)));
  std::string piece(piece_size, '\0');
  bool ok = reply.flush_head();
  while (ok && in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read is usually short and ends the stream state, yet its bytes still have to go
    // out: 100 KiB in 64 KiB pieces is written as 64 and then 36.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    ok = reply.write(std::string_view(piece.data(), got));
  }
  // A failed write also ends up here, so the count goes down again.
  std::lock_guard lk(mutex_);
  --in_flight_;
}

bool ArchiveHost::answer(const SeenRequest& req, Reply& reply) {
  const std::optional<Target> target = target_of(req);
  if (!target) return false;
  Hook hook;
  std::vector<std::pair<std::string, std::string>> required;
  {
    std::lock_guard lk(mutex_);
    // Copied so that the hook runs unlocked and may itself call the setters, which take the same
    // mutex.
    hook = hook_;
    required = required_;
  }
  if (hook && hook(req, reply)) return true;
  for (const auto& [name, value] : required) {
    // A header that is absent compares unequal as well.
    if (req.header(name) != value) {
      reply.send(404, "missing " + name);
      return true;
    }
  }
  const fs::path file = archive(target->owner, target->name, target->commit);
  if (file.empty()) {
    reply.send(404, "no such archive");
    // True means a reply was sent, even a 404; false would make the caller's handler send another.
    return true;
  }
  stream_file(file, reply);
  return true;
}

}  // namespace qel::test
