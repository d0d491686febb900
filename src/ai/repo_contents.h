// What a classification learns of a repository's files: the top-level names and the README of
// its newest stored backup, or the README of its head commit from the host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/readme_file.h"
#include "engine/records.h"
#include "engine/settings.h"

namespace qel {

class Engine;

struct RepoContents {
  std::vector<std::string> listing;  // empty without a readable stored backup
  std::optional<ReadmeFile> readme;
  // The short commit of the newest stored version, when there was one (readable or not).
  std::optional<std::string> version_sha;
};

// Reads the newest version of `branch` in the settings' backup folder; when that gives no
// README and the head commit is known, asks the host for it (no credentials are sent).
RepoContents gather_repo_contents(Engine& engine, const Settings& settings, const RepoEntry& repo,
                                  const std::string& branch);

}  // namespace qel
