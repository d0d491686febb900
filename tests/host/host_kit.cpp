/*
 * Builds an Engine on loopback peers, a clock set by hand and recording desktop fakes, and lets
 * HTTP requests steer them. The constructor fills an EngineInit with these parts and creates the
 * engine last, from the finished set. A request enters through handle, which checks the route
 * name, parses the body and turns exceptions into a 400 answer, while seed does the work of each
 * POST route. The fakes are shared pointers held by both kit and engine, so what a route scripts
 * is what the engine meets next. record reads back what they saw.
 */
#include "host/host_kit.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "ai/analyze.h"
#include "core/time.h"
#include "engine/records.h"
#include "support/fake_credential_store.h"

namespace qel::host {

namespace fs = std::filesystem;

namespace {

// Throws when the key is missing or its value is not a string. handle turns that into a 400
// answer, so the routes need no checks of their own for required fields.
std::string text_at(const Json& body, const char* key) { return body.at(key).get<std::string>(); }

// Null counts as missing and gives the fallback, but a value of another type still throws.
std::string text_or(const Json& body, const char* key, std::string fallback) {
  return body.contains(key) && !body.at(key).is_null() ? body.at(key).get<std::string>()
                                                       : std::move(fallback);
}

Json object_or_empty(const Json& body, const char* key) {
  return body.contains(key) && !body.at(key).is_null() ? body.at(key) : Json::object();
}

std::optional<std::string> opt_text_at(const Json& body, const char* key) {
  if (!body.contains(key) || body.at(key).is_null()) return std::nullopt;
  return body.at(key).get<std::string>();
}

// Now, to the second: the kit's clock starts at the real time and then stands still.
TimePoint whole_seconds_now() {
  // The cast drops the fraction of a second, so the clock's start survives being written and read
  // back as text in whole seconds.
  return from_unix_seconds(
      std::chrono::duration_cast<std::chrono::seconds>(SystemClock().now().time_since_epoch())
          .count());
}

}  // namespace

HostKit::HostKit(const KitOptions& options)
    : clock(std::make_shared<ManualClock>(whole_seconds_now())) {
  // The engine's paths below point into these two folders, so they are made before the engine is.
  // The backups folder is only named by backups(), not created here.
  fs::create_directories(dir_ / "program");
  fs::create_directories(dir_ / "data");
  // Commands receive the app handle separately from the engine, so these three fakes are attached
  // to it and not to init.ports.
  app->dialog_port = dialogs;
  app->opener_port = opener;
  app->clipboard_port = clipboard;

  EngineInit init;
  init.paths = EnginePaths::in_data_dir(dir_ / "program", dir_ / "data", false);
  init.clock = clock;
  init.http_client = peers.client;
  init.ports.events = events;
  init.ports.credentials = std::make_shared<test::FakeCredentialStore>();
  init.ports.notifier = notifier;
  init.ports.autostart = autostart;
  init.ports.tray = tray;
  init.ports.analyze_repo = analyze_repo_task;
  init.start_hidden = options.start_hidden;
  if (options.state_text) init.stored = app_config_from_text(*options.state_text, init.hosts.github_web);
  // Must follow the line that loads the state text, which replaces the whole stored configuration
  // and would undo this setting.
  if (options.preset_backup_dir) init.stored.settings.backupDir = backups().string();
  engine = Engine::create(std::move(init));
}

// Background tasks may still be using the peers and fakes, so they are told to stop and waited for
// while all members still exist.
HostKit::~HostKit() {
  engine->tasks().stop();
  engine->tasks().wait_idle();
}

// Returns false for a route it does not know, which lets the caller answer 404. Once it returns
// true, the reply has been sent.
bool HostKit::handle(const std::string& route, const test::SeenRequest& req, test::Reply& reply) {
  if (route == "paths" && req.method == "GET") {
    const Json paths = {{"backups", backups().string()},
                        {"program", (dir_ / "program").string()},
                        {"data", (dir_ / "data").string()}};
    reply.send(200, to_compact(paths), "application/json");
    return true;
  }
  if (req.method != "POST") return false;
  // Checked before the body is parsed, so an unknown route is not reported as a bad body. A new
  // POST route needs an entry here and a branch in seed; with the entry alone it would run as
  // "settle", the case seed falls through to.
  static const char* const kRoutes[] = {
      "git/commit",     "git/branch",     "git/head",         "github/repo",
      "github/commit",  "github/token",   "github/rate-limit", "gitlab/user",
      "gitlab/token",   "gitlab/group",   "gitlab/project",   "gitlab/member",
      "gitlab/commit",  "gitlab/rate-limited", "fail",        "fail/clear",
      "clock",          "dialog",         "opener",           "clipboard",
      "settle"};
  bool known = false;
  for (const char* r : kRoutes) known = known || route == r;
  if (!known) return false;
  Json answer;
  try {
    // An empty body counts as an empty object, so routes without required fields, such as settle,
    // can be posted with no body.
    const Json body = req.body.empty() ? Json::object() : parse_json_strict(req.body);
    answer = seed(route, body);
  } catch (const std::exception& e) {
    reply.send(400, e.what(), "text/plain; charset=utf-8");
    return true;
  }
  reply.send(200, to_compact(answer), "application/json");
  return true;
}

// Carries out one POST route and returns the JSON to answer with, null where there is nothing to
// tell. It expects a route from handle's list and reports bad input by throwing.
Json HostKit::seed(const std::string& route, const Json& body) {
  if (route == "git/commit") {
    test::GitRepo& repo = peers.git.repo(text_at(body, "owner"), text_at(body, "name"));
    std::map<std::string, std::string> files;
    // Kept in a variable because items() only refers to its object; looping over the items of a
    // temporary would read a destroyed value.
    const Json given = object_or_empty(body, "files");
    for (const auto& [path, content] : given.items()) files[path] = content.get<std::string>();
    return {{"sha", repo.commit(text_or(body, "branch", "main"), files,
                                text_or(body, "message", "change"))}};
  }
  if (route == "git/branch") {
    peers.git.repo(text_at(body, "owner"), text_at(body, "name"))
        .branch(text_at(body, "branch"), text_at(body, "from"));
    return nullptr;
  }
  if (route == "git/head") {
    peers.git.repo(text_at(body, "owner"), text_at(body, "name")).set_head(text_at(body, "branch"));
    return nullptr;
  }
  if (route == "github/repo") {
    const std::string owner = text_at(body, "owner"), name = text_at(body, "name");
    const Json fields = object_or_empty(body, "fields");
    // An empty etag is the sign that the repository does not exist yet.
    if (peers.github.etag(owner, name).empty()) {
      peers.github.add_repo(owner, name, fields);
    } else {
      peers.github.update_repo(owner, name, fields);
    }
    return nullptr;
  }
  if (route == "github/commit") {
    peers.github.add_commit(text_at(body, "owner"), text_at(body, "name"), text_at(body, "sha"),
                            object_or_empty(body, "commit"));
    return nullptr;
  }
  if (route == "github/token") {
    std::vector<std::string> orgs;
    // Only a missing key means no organisations here; null throws, unlike in the text_or family of
    // readers.
    if (body.contains("orgs")) orgs = body.at("orgs").get<std::vector<std::string>>();
    peers.github.add_token(text_at(body, "token"), text_at(body, "login"), orgs);
    return nullptr;
  }
  if (route == "github/rate-limit") {
    peers.github.set_rate_limit(body.at("remaining").get<int>(), body.at("reset").get<std::int64_t>(),
                                body.value("status", 403));
    return nullptr;
  }
  if (route == "gitlab/user") {
    peers.gitlab.add_user(text_at(body, "username"), object_or_empty(body, "fields"));
    return nullptr;
  }
  if (route == "gitlab/token") {
    peers.gitlab.add_token(text_at(body, "token"), text_at(body, "username"),
                           body.value("readApi", true));
    return nullptr;
  }
  if (route == "gitlab/group") {
    peers.gitlab.add_group(text_at(body, "path"));
    return nullptr;
  }
  if (route == "gitlab/project") {
    peers.gitlab.add_project(text_at(body, "path"), object_or_empty(body, "fields"));
    return nullptr;
  }
  if (route == "gitlab/member") {
    peers.gitlab.add_member(text_at(body, "project"), text_at(body, "username"));
    return nullptr;
  }
  if (route == "gitlab/commit") {
    peers.gitlab.add_commit(text_at(body, "project"), text_at(body, "sha"),
                            object_or_empty(body, "fields"));
    return nullptr;
  }
  if (route == "gitlab/rate-limited") {
    peers.gitlab.set_rate_limited(body.at("on").get<bool>());
    return nullptr;
  }
  if (route == "fail" || route == "fail/clear") {
    test::FailureRules* rules = peers.failures(text_at(body, "peer"));
    // Null means that the peer's name is not known. Throwing here comes before any rule is
    // touched.
    if (!rules) throw std::runtime_error("unknown peer");
    if (route == "fail/clear") {
      rules->clear();
    } else {
      std::optional<int> times;
      if (body.contains("times") && !body.at("times").is_null()) times = body.at("times").get<int>();
      rules->add({text_at(body, "path"), body.at("status").get<int>(), text_or(body, "body", ""),
                  times});
    }
    return nullptr;
  }
  if (route == "clock") {
    if (body.contains("now")) {
      const std::optional<TimePoint> t = parse_rfc3339(text_at(body, "now"));
      if (!t) throw std::runtime_error("now is no RFC 3339 time");
      clock->set(*t);
    } else {
      clock->advance(std::chrono::seconds(body.at("advanceSeconds").get<std::int64_t>()));
    }
    // Has to come after the clock has changed, since woken tasks look at the time again and would
    // otherwise go back to sleep on the old one.
    engine->tasks().wake_sleepers();
    return {{"now", format_rfc3339_utc(clock->now())}};
  }
  if (route == "dialog") {
    // The first key present decides, and the values of cancel and never are not read: {"cancel":
    // false} still cancels. A picked path and a cancelled dialog are both successful answers, told
    // apart by whether the optional holds a path.
    if (body.contains("pick")) {
      dialogs->queue(DialogAnswer{std::optional<fs::path>(text_at(body, "pick"))});
    } else if (body.contains("cancel")) {
      dialogs->queue(DialogAnswer{std::optional<fs::path>()});
    } else if (body.contains("error")) {
      dialogs->queue(unexpected(text_at(body, "error")));
    } else if (body.contains("never")) {
      dialogs->queue_no_answer();
    } else {
      throw std::runtime_error("pick, cancel, error or never");
    }
    return nullptr;
  }
  if (route == "opener") {
    opener->set_failure(opt_text_at(body, "failure"));
    return nullptr;
  }
  if (route == "clipboard") {
    // A missing key leaves that part alone, while null clears it: {"text": null} empties the
    // clipboard and keeps a scripted write failure.
    if (body.contains("text")) clipboard->set_text(opt_text_at(body, "text"));
    if (body.contains("writeFailure")) clipboard->set_write_failure(opt_text_at(body, "writeFailure"));
    return nullptr;
  }
  // settle
  engine->tasks().wait_idle();
  return nullptr;
}

// Adds to the object PageHost has begun, so its keys must differ from those set there (app,
// tooltip, notifications, uiReady, english, window) or they would replace them.
void HostKit::record(Json& out) const {
  Json asked = Json::array();
  for (const auto& a : dialogs->asked()) {
    asked.push_back({{"kind", a.kind},
                     {"title", a.options.title},
                     {"startFolder", a.options.start_folder
                                         ? Json(a.options.start_folder->string())
                                         : Json(nullptr)}});
  }
  out["dialogs"] = asked;
  out["opened"] = opener->calls();
  out["clipboard"] = {{"text", json_or_null(clipboard->text())}, {"written", clipboard->written()}};
  out["autostart"] = autostart->state ? Json(*autostart->state) : Json(nullptr);
  out["clock"] = format_rfc3339_utc(clock->now());
}

}  // namespace qel::host
