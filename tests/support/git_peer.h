// A real git smart-HTTP server for tests: bare repositories built with the `git` command in a
// temporary folder, served by `git http-backend` (git's own CGI server) behind the loopback
// HttpServer. Repositories live at /<owner>/<name>.git; commits are made straight into them,
// with fixed author, committer and dates, so the same steps give the same commit ids.
//
//   GitPeer peer;
//   GitRepo& repo = peer.repo("octo", "demo");       // empty, HEAD -> main
//   std::string c1 = repo.commit("main", {{"README.md", "hello"}});
//   repo.branch("dev", "main");
//   repo.set_ref("refs/pull/1/head", c1);
//   client.route_to_loopback("github.com", peer.port());
//   fetch_remote_heads(client, hosts, "github.com", "octo", "demo", std::nullopt);
//
// A guard set with set_guard() sees every request first and may answer it itself (a refusal,
// a broken answer); requests it leaves go to git.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace qel::test {

class GitRepo {
 public:
  GitRepo(std::filesystem::path bare, EnvVars env);

  const std::filesystem::path& path() const { return bare_; }

  // A commit on `branch` that writes `files` (path to content) over the branch's tree; a branch
  // that does not exist yet starts with a commit without parent. Returns the commit id.
  std::string commit(const std::string& branch, const std::map<std::string, std::string>& files,
                     const std::string& message = "change");
  // A branch at the commit `from` names (a branch, a tag or a commit id).
  void branch(const std::string& name, const std::string& from);
  // A tag at `from`; an annotated one holds a message of its own.
  void tag(const std::string& name, const std::string& from, bool annotated = false);
  // Any reference ("refs/pull/1/head", "refs/archive/x") at `from`.
  void set_ref(const std::string& ref, const std::string& from);
  void delete_ref(const std::string& ref);
  // The branch HEAD points to, whether or not it exists.
  void set_head(const std::string& branch);
  // The commit id `rev` names.
  std::string rev(const std::string& rev) const;
  // Runs git in the repository; returns its output.
  std::string git(const std::vector<std::string>& args, std::string_view input = {}) const;

 private:
  std::filesystem::path bare_;
  EnvVars env_;
  int commits_ = 0;
};

class GitPeer {
 public:
  // Answers first; true when it has answered.
  using Guard = std::function<bool(const SeenRequest&, Reply&)>;

  GitPeer();
  ~GitPeer();

  // The repository /<owner>/<name>.git, created empty (HEAD -> main) at the first call.
  GitRepo& repo(const std::string& owner, const std::string& name);

  HttpServer& server() { return *server_; }
  std::uint16_t port() const { return server_->port(); }
  std::string url(std::string_view path) const { return server_->url(path); }
  const std::filesystem::path& root() const { return root_; }
  void set_guard(Guard guard);

  // What `git http-backend` wrote to its error output so far.
  std::string backend_errors() const;

  // The environment every git command of the peer runs with (fixed identity and dates, no
  // system or user configuration).
  const EnvVars& git_env() const { return env_; }

 private:
  void answer(const SeenRequest& req, Reply& reply);

  TempDir dir_;
  std::filesystem::path root_;
  EnvVars env_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<GitRepo>> repos_;
  Guard guard_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace qel::test
