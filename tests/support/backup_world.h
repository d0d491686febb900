// An Engine wired to loopback peers for tests of the backup engine: a GitPeer for branch heads,
// an ArchiveHost for archives, a GithubFake for the API, an HTTP client routed to them, and the
// recording fakes of the desktop ports. The backup folder is "backups" in the temporary folder.
//
//   BackupWorld w;
//   std::string c1 = w.peer.repo("ana", "tool").commit("main", {{"a.txt", "1"}});
//   w.add_repo("ana", "tool");
//   check_repo(w.engine, "ana/tool", permits, CheckMode::Normal);
//
// Routes: those of LoopbackPeers.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "engine/engine.h"
#include "hosting/http_client.h"
#include "support/fake_credential_store.h"
#include "support/loopback_peers.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace qel::test {

// A recording sink that also lets a test look at the engine at the moment of each event.
class ObservingSink : public RecordingSink {
 public:
  std::function<void(const std::string& name)> on_emit;
  void emit(std::string name, std::string json_payload) override {
    if (on_emit) on_emit(name);
    RecordingSink::emit(std::move(name), std::move(json_payload));
  }
};

struct BackupWorld {
  TempDir dir;
  LoopbackPeers peers;
  GitPeer& peer = peers.git;
  ArchiveHost& archives = peers.archives;
  GithubFake& github = peers.github;
  std::shared_ptr<HttpClient> client = peers.client;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(test_epoch());
  std::shared_ptr<ObservingSink> sink = std::make_shared<ObservingSink>();
  std::shared_ptr<FakeCredentialStore> secrets = std::make_shared<FakeCredentialStore>();
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  // What the engine's classification port runs; nothing while empty. Set it while no task runs.
  AnalyzeRepoFn on_analyze;
  std::shared_ptr<Engine> engine;

  // `config`'s backupDir is set to backups() unless `with_backup_dir` is false.
  explicit BackupWorld(AppConfig config = {}, bool with_backup_dir = true,
                       HttpClientConfig client_config = {});
  ~BackupWorld();

  std::filesystem::path backups() const { return dir.path() / "backups"; }

  // Stores a repository on the GitHub web host (or `host`) as adding would, without a check;
  // returns its id.
  std::string add_repo(const std::string& owner, const std::string& name,
                       std::optional<std::string> branch = std::nullopt,
                       const std::string& host = "github.com");
  // The stored repository with that id.
  std::optional<RepoEntry> repo(const std::string& id);
  void set_settings(const std::function<void(Settings&)>& change);

  // The file names in a repository folder (hidden partial files included), sorted.
  std::vector<std::string> files_in(const std::filesystem::path& folder) const;
  std::vector<std::string> messages() const;  // the activity log's messages, oldest first
};

}  // namespace qel::test
