// Everything the test host puts behind the page besides its web side: the real Engine over the
// loopback peers (git server, archive host, GitHub and GitLab fakes) with a clock the test sets,
// and recording fakes of the desktop (window and tray calls, dialogs, opener, clipboard,
// notifications, autostart). Its routes let a page test seed the peers and script the fakes:
//
//   GET  paths            {backups, program, data}: the kit's folders (backups is not set as
//                         the backup folder unless the host starts with --backup-dir)
//   POST git/commit       {owner, name, branch = "main", files: {path: text}, message}
//                         -> {sha}; the repository is made at its first commit
//   POST git/branch       {owner, name, branch, from}
//   POST git/head         {owner, name, branch}
//   POST github/repo      {owner, name, fields}: added, or its fields merged when it exists
//   POST github/commit    {owner, name, sha, commit}
//   POST github/token     {token, login, orgs}
//   POST github/rate-limit {remaining, reset, status = 403}
//   POST gitlab/user      {username, fields}
//   POST gitlab/token     {token, username, readApi = true}
//   POST gitlab/group     {path}
//   POST gitlab/project   {path, fields}
//   POST gitlab/member    {project, username}
//   POST gitlab/commit    {project, sha, fields}
//   POST gitlab/rate-limited {on}
//   POST fail             {peer: git|archives|github|gitlab, path, status, body = "", times}
//                         answers matching requests of that peer itself (times left out: always)
//   POST fail/clear       {peer}
//   POST clock            {now: RFC 3339 time} or {advanceSeconds} -> {now}
//   POST dialog           the next dialog's answer: {pick: path}, {cancel: true},
//                         {error: text} or {never: true} (the dialog lets go without answering)
//   POST opener           {failure: text or null}
//   POST clipboard        {text: text or null, writeFailure: text or null}
//   POST settle           answers once no background task of the engine is running
//
// Bodies are JSON; a body that does not fit is answered 400 with the reason.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "core/start_args.h"
#include "engine/engine.h"
#include "host/sse_hub.h"
#include "support/http_server.h"
#include "support/loopback_peers.h"
#include "support/recording_app_handle.h"
#include "support/shell_fakes.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace qel::host {

struct KitOptions {
  std::optional<std::string> state_text;  // a state file to start from
  bool preset_backup_dir = false;         // the kit's backups folder as the backup folder
  bool start_hidden = false;
};

class HostKit {
 public:
  explicit HostKit(const KitOptions& options);
  ~HostKit();
  HostKit(const HostKit&) = delete;
  HostKit& operator=(const HostKit&) = delete;

  std::filesystem::path backups() const { return dir_ / "backups"; }

  // Answers one of the routes above (`route` is the path below __host/); false for another.
  bool handle(const std::string& route, const test::SeenRequest& req, test::Reply& reply);
  // What the desktop fakes recorded, added to the host's record.
  void record(Json& out) const;

  test::TempDir dir_;
  test::LoopbackPeers peers;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<SseHub> events = std::make_shared<SseHub>();
  std::shared_ptr<test::RecordingAppHandle> app = std::make_shared<test::RecordingAppHandle>();
  std::shared_ptr<test::FakeDialogs> dialogs = std::make_shared<test::FakeDialogs>();
  std::shared_ptr<test::FakeOpener> opener = std::make_shared<test::FakeOpener>();
  std::shared_ptr<test::FakeClipboard> clipboard = std::make_shared<test::FakeClipboard>();
  std::shared_ptr<test::FakeTray> tray = std::make_shared<test::FakeTray>();
  std::shared_ptr<test::FakeNotifier> notifier = std::make_shared<test::FakeNotifier>();
  std::shared_ptr<test::FakeAutostart> autostart = std::make_shared<test::FakeAutostart>();
  std::shared_ptr<Engine> engine;

 private:
  Json seed(const std::string& route, const Json& body);
};

}  // namespace qel::host
