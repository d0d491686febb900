/*
 * Takes listing and README from the newest stored backup and asks the host only when a README is
 * still lacking.
 */
#include "ai/repo_contents.h"

#include "ai/readme_fetch.h"
#include "ai/readme_zip.h"
#include "backup/version_files.h"
#include "engine/engine.h"

namespace qel {

RepoContents gather_repo_contents(Engine& engine, const Settings& settings, const RepoEntry& repo,
                                  const std::string& branch) {
  RepoContents out;
  if (settings.backupDir) {
    const auto versions =
        list_versions(*settings.backupDir, engine.hosts, repo.host, repo.owner, repo.name, branch);
    if (!versions.empty()) {
      out.version_sha = versions.front().sha;
      if (auto summary = readme_from_zip(versions.front().path)) {
        out.listing = std::move(summary->listing);
        out.readme = std::move(summary->readme);
      }
    }
  }
  // The listing from the backup stays even when the README comes from the host, so the two can
  // belong to different commits.
  if (!out.readme && repo.remote.sha) {
    out.readme = fetch_readme(*engine.http_client, engine.hosts, repo.host, repo.owner, repo.name,
                              *repo.remote.sha);
  }
  return out;
}

}  // namespace qel
