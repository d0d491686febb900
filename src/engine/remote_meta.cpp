#include "engine/remote_meta.h"

#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include "core/text.h"
#include "engine/engine.h"
#include "github/github_meta.h"
#include "gitlab/gitlab_meta.h"
#include "hosting/meta_rules.h"

namespace qel {

namespace {

using MetaResult = Expected<MetaAnswer, HostError>;
using CommitResult = Expected<CommitInfo, HostError>;

// A GitHub answer that pauses the refreshes: a rate limit, or a 403 without the limit headers.
bool pauses(const HostError& e) {
  return e.kind == HostError::Kind::RateLimited ||
         (e.kind == HostError::Kind::Status && e.status == 403);
}

void pause_github(Engine& engine, const HostError& e) {
  set_rate_limit_until(engine, e.kind == HostError::Kind::RateLimited ? e.reset_at : std::nullopt);
}

void write_meta(Engine& engine, const std::string& id, bool github, const MetaResult& result) {
  if (!result) {
    if (github && pauses(result.error())) pause_github(engine, result.error());
    return;
  }
  const TimePoint now = engine.now();
  auto stored = engine.stored.lock();
  RepoEntry* repo = stored_repo(engine, *stored, id);
  if (!repo) return;
  if (result->unchanged) {
    repo->meta.fetchedAt = now;
  } else {
    repo->meta = result->meta;
    repo->meta.fetchedAt = now;
  }
}

void write_commit(Engine& engine, const std::string& id, const std::string& head, bool github,
                  const CommitResult& result) {
  if (!result && github && pauses(result.error())) {
    pause_github(engine, result.error());
    return;
  }
  auto stored = engine.stored.lock();
  RepoEntry* repo = stored_repo(engine, *stored, id);
  if (!repo) return;
  if (result) {
    repo->remote.commit = *result;
  } else if (repo->remote.commit && repo->remote.commit->sha != head) {
    // The details of an older head are not this head's: keep the head, drop the rest.
    repo->remote.commit = CommitInfo{head, "", std::nullopt, std::nullopt};
  }
}

}  // namespace

void refresh_remote_meta(Engine& engine, const std::string& id, const std::string& head,
                         const RepoEntry& repo, const std::optional<std::string>& token) {
  const bool github = iequals_ascii(repo.host, engine.hosts.github_web);
  if (github) {
    const std::optional<TimePoint> until = engine.rate_limited_until.copy();
    if (until && engine.now() < *until) return;
  }

  // The head goes into the commit URL: only a commit id may stand there.
  const bool wants_commit =
      is_commit_id(head) && (!repo.remote.commit || repo.remote.commit->sha != head);
  const HttpClient& client = *engine.http_client;

  // The head commit is asked for as a task of the engine's runner while this thread asks for
  // the metadata; the task ends before this function returns.
  std::optional<CommitResult> commit;
  std::future<void> commit_wait;
  auto request_commit = [&] {
    // Made in place, not moved in from a temporary result.
    try {
      commit.emplace(github
                         ? github_head_commit(client, engine.hosts, repo.owner, repo.name, head, token)
                         : gitlab_head_commit(client, repo.host, repo.owner, repo.name, head, token));
    } catch (const std::exception& e) {
      commit.emplace(unexpected(HostError::offline(e.what())));
    }
  };
  if (wants_commit) {
    // The task holds its own share of the promise: this frame may be gone once it is kept.
    auto done = std::make_shared<std::promise<void>>();
    commit_wait = done->get_future();
    try {
      engine.tasks().spawn([&request_commit, done] {
        request_commit();
        done->set_value();
      });
    } catch (const std::system_error&) {
      commit_wait = {};  // no thread for the task: ask here, after the metadata
    }
  }

  MetaResult meta = unexpected(HostError::offline(""));
  try {
    meta = github ? github_repo_meta(client, engine.hosts, repo.owner, repo.name, repo.meta.etag,
                                     token)
                  : gitlab_project_meta(client, repo.host, repo.owner, repo.name, token);
  } catch (const std::exception& e) {
    meta = unexpected(HostError::offline(e.what()));
  }
  if (commit_wait.valid()) {
    commit_wait.wait();
  } else if (wants_commit) {
    request_commit();
  }

  write_meta(engine, id, github, meta);
  if (commit) write_commit(engine, id, head, github, *commit);
}

}  // namespace qel
