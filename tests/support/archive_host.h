// A loopback archive host: the source archives of a GitPeer's repositories, made by
// `git archive --format=zip` (below the root folder "{name}-{commit}/") and streamed from disk in
// pieces, at every address the program asks for them:
//
//   GET /{owner}/{name}/zip/{commit}                                  GitHub's archive host
//   GET /repos/{owner}/{name}/zipball/{commit}                        GitHub API fallback
//   GET /api/v4/projects/{owner%2Fname}/repository/archive.zip?sha=  GitLab API (with a token)
//   GET /{owner}/{name}/-/archive/{commit}/{name}-{commit}.zip        GitLab web path
//
//   GitPeer peer;
//   ArchiveHost archives(peer);
//   client.route_to_loopback(hosts.github_archive, archives.port());
//   peer.set_guard(archives.guard());   // a GitLab host: refs and archives on one port
//
// An unknown repository or commit is 404. A hook sees every archive request first and may
// answer it itself (an HTML page, a short body, a break mid-body).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/git_peer.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace qel::test {

class ArchiveHost {
 public:
  using Hook = std::function<bool(const SeenRequest&, Reply&)>;

  explicit ArchiveHost(GitPeer& peer);
  ~ArchiveHost();
  ArchiveHost(const ArchiveHost&) = delete;
  ArchiveHost& operator=(const ArchiveHost&) = delete;

  std::uint16_t port() const { return server_->port(); }
  std::string url(std::string_view path) const { return server_->url(path); }
  std::vector<SeenRequest> requests() const { return server_->requests(); }
  std::size_t connections_accepted() const { return server_->connections_accepted(); }

  // Answers a request of one of the four forms; false for any other path.
  bool answer(const SeenRequest& req, Reply& reply);
  // `answer` as a GitPeer guard (the peer then serves both refs and archives).
  GitPeer::Guard guard();

  void set_hook(Hook hook);
  // The size of the pieces the body is written in (default 64 KiB).
  void set_piece_size(std::size_t bytes);
  // With false the body goes chunked, without Content-Length.
  void set_content_length(bool on);
  // The requests that must carry a header: an archive answer without it is 404.
  void require_header(std::string name, std::string value);

  // The archive file of a commit (made on first use).
  std::filesystem::path archive(const std::string& owner, const std::string& name,
                                const std::string& commit);

  // How many archive answers were being written at most at the same time.
  std::size_t max_in_flight() const;

 private:
  struct Target {
    std::string owner, name, commit;
  };
  std::optional<Target> target_of(const SeenRequest& req) const;
  void stream_file(const std::filesystem::path& file, Reply& reply);

  GitPeer& peer_;
  TempDir dir_;
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path> made_;
  Hook hook_;
  std::size_t piece_size_ = 64 * 1024;
  bool content_length_ = true;
  std::vector<std::pair<std::string, std::string>> required_;
  std::size_t in_flight_ = 0;
  std::size_t max_in_flight_ = 0;
  std::unique_ptr<HttpServer> server_;  // last: stops before the state it reads goes away
};

}  // namespace qel::test
