/*
 * Turns a program path and a set of environment values into a running Engine. start_engine picks
 * the data folder, loads and repairs the state file in it and hands the result to Engine::create;
 * start_background then takes the returned Engine and spawns its tasks. Most file-system failures
 * on the way end in an error code and a fallback, while a failed HTTP client ends the start. A
 * state file that could not be set aside is remembered: its error text travels from
 * load_state_file into the Engine, together with a flag to keep that file.
 */
#include "engine/startup.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "backup/folders.h"
#include "core/read_file.h"
#include "core/text.h"
#include "core/version.h"
#include "engine/activity_log.h"
#include "engine/save_config.h"
#include "engine/scheduler.h"
#include "hosting/http_client.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLogRotateSize = 2 * 1024 * 1024;  // a file of exactly this size stays
constexpr std::chrono::seconds kWindowFallbackDelay{4};

// Copies the text, because a later change to the environment can invalidate the pointer that
// getenv returns.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

bool exists_at_all(const fs::path& p) {
  std::error_code ec;
  // Looks at the name itself and does not follow a link, so a link whose target is gone still
  // counts as existing.
  return fs::exists(fs::symlink_status(p, ec));
}

// Gives `legacy` the name `target` when `legacy` is a folder and nothing is called `target`.
void adopt_legacy_folder(const fs::path& legacy, const fs::path& target) {
  // The check for the target is needed because a POSIX rename would silently replace an empty
  // folder of that name. A failed rename is ignored and the legacy folder stays where it is.
  std::error_code ec;
  if (fs::is_directory(legacy, ec) && !exists_at_all(target)) fs::rename(legacy, target, ec);
}

// Creates (or empties) ".write-test", writes "ok" and removes it again.
bool writable_folder(const fs::path& dir) {
  // Tries a real write, since create_directories also succeeds for an existing folder that this
  // user cannot write to.
  fs::path probe = dir / ".write-test";
  bool ok = false;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    ok = out && out.write("ok", 2) && out.flush();
    // Closing can still report a write error, so the state is checked once more afterwards. It
    // also has to come before the removal, as Windows does not normally delete an open file.
    out.close();
    ok = ok && !out.fail();
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return ok;
}

}  // namespace

StartEnv StartEnv::from_process() {
  StartEnv env;
  env.appdata = env_value("APPDATA");
  env.xdg_config_home = env_value("XDG_CONFIG_HOME");
  env.home = env_value("HOME");
  env.userprofile = env_value("USERPROFILE");
  std::error_code ec;
  env.temp_dir = fs::temp_directory_path(ec);
  if (ec) env.temp_dir = "/tmp";
  return env;
}

// "/opt/qel/qel" gives "/opt/qel"; a bare "qel" has no parent and gives ".".
fs::path program_dir_of(const std::string& program_path) {
  if (program_path.empty()) return ".";
  fs::path parent = fs::path(program_path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

DataFolder choose_data_folder(const fs::path& program_dir, const StartEnv& env) {
  fs::path portable = program_dir / "Qel-Daten";
  // Has to run before create_directories: once the new folder exists, the legacy one is no longer
  // renamed and its data would be left behind. The APPDATA branch below keeps the same order.
  adopt_legacy_folder(program_dir / "Tessaligo-data", portable);
  std::error_code ec;
  fs::create_directories(portable, ec);
  if (!ec && fs::is_directory(portable, ec) && writable_folder(portable)) return {portable, true};

  fs::path dir;
  if (env.appdata) {
    dir = fs::path(*env.appdata) / "Qel";
    adopt_legacy_folder(fs::path(*env.appdata) / "Tessaligo", dir);
  } else if (env.xdg_config_home) {
    dir = fs::path(*env.xdg_config_home) / "Qel";
  } else if (env.home) {
    dir = fs::path(*env.home) / ".qel";
  } else if (env.userprofile) {
    dir = fs::path(*env.userprofile) / ".qel";
  } else {
    dir = env.temp_dir / "Qel";
  }
  fs::create_directories(dir, ec);
  return {dir, false};
}

// On 31 January 2025 at 07:05:09, config.json gives config.json.defekt-20250131-070509. Two calls
// within one second give the same name, and the later copy overwrites the earlier.
fs::path broken_state_copy_path(const fs::path& config_file, TimePoint now) {
  fs::path copy = config_file;
  copy.replace_extension(".json.defekt-" + format_local(now, "%Y%m%d-%H%M%S"));
  return copy;
}

AppConfig load_state_file(const fs::path& config_file, const std::string& default_host,
                          TimePoint now, std::string* set_aside_failure) {
  std::error_code ec;
  // A dangling link counts as existing here and takes the unreadable path below, so it is not
  // mistaken for a first start.
  if (!exists_at_all(config_file)) return AppConfig{};

  std::optional<std::string> read = read_whole_file(config_file);
  // Must be worked out before the next line moves the text out of `read`.
  const bool readable = read && valid_utf8(*read);
  std::string text = read ? std::move(*read) : std::string();
  fs::path aside = broken_state_copy_path(config_file, now);
  if (!readable) {
    // Kept out of the next save's way: a copy when the bytes can be read at all, else the file
    // itself moves aside.
    fs::copy_file(config_file, aside, fs::copy_options::overwrite_existing, ec);
    // A successful rename clears `ec`, so the test below reports a failure only when both the copy
    // and the move failed.
    if (ec) fs::rename(config_file, aside, ec);
    if (ec && set_aside_failure) *set_aside_failure = ec.message();
    return AppConfig{};
  }

  AppConfig config;
  try {
    config = app_config_from_text(text, default_host);
  } catch (const JsonError&) {
    // There is no move as a second try here: a failed copy is reported, and start_engine then has
    // the Engine keep the file.
    fs::copy_file(config_file, aside, fs::copy_options::overwrite_existing, ec);
    if (ec && set_aside_failure) *set_aside_failure = ec.message();
    return AppConfig{};
  }
  sanitize_settings(config.settings);
  std::set<std::string> seen;
  std::vector<RepoEntry> kept;
  kept.reserve(config.repos.size());
  for (auto& r : config.repos) {
    // insert().second is true only for an id not seen before, so ids a, b, a leave the first a and
    // b in their order. The set holds its own copy of the id, which lets the entry be moved away.
    if (seen.insert(r.id).second) kept.push_back(std::move(r));
  }
  config.repos = std::move(kept);
  return config;
}

void rotate_activity_log(const fs::path& log_file) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(log_file, ec);
  // The error is tested first because file_size returns the largest possible number on failure,
  // which would make a missing log look too big.
  if (ec || size <= kLogRotateSize) return;
  fs::path old = log_file;
  old.replace_extension(".old.log");
  fs::rename(log_file, old, ec);
}

// Takes `start` apart piece by piece: whatever is read from its hosts, ports and clock has to be
// read before the moves into `init`.
std::shared_ptr<Engine> start_engine(EngineStart start) {
  fs::path program_dir = program_dir_of(start.program_path);
  DataFolder data = choose_data_folder(program_dir, start.env);
  EnginePaths paths = EnginePaths::in_data_dir(program_dir, data.dir, data.portable);

  TimePoint now = start.clock ? start.clock->now() : SystemClock().now();
  std::string set_aside_failure;
  AppConfig config =
      load_state_file(paths.config_file, start.hosts.github_web, now, &set_aside_failure);
  load_missing_secrets(config.settings, start.ports.credentials.get());
  // Asked after loading, which may have moved an unreadable file aside. Such a file counts as not
  // existing, and a fresh one is saved below.
  bool config_existed = exists_at_all(paths.config_file);

  std::shared_ptr<HttpClient> http;
  try {
    http = std::make_shared<HttpClient>(HttpClientConfig{});
  } catch (const std::exception&) {
    throw std::runtime_error("HTTP-Client konnte nicht erstellt werden");
  }

  EngineInit init;
  init.paths = std::move(paths);
  init.hosts = std::move(start.hosts);
  init.clock = std::move(start.clock);
  init.http_client = std::move(http);
  init.ports = std::move(start.ports);
  init.stored = std::move(config);
  init.start_hidden = start.start_hidden;
  std::shared_ptr<Engine> engine = Engine::create(std::move(init));
  if (!set_aside_failure.empty()) {
    // The only copy of the user's state may still be in that file: keep it as it is.
    engine->kept_config_reason =
        "config.json ist unlesbar und konnte nicht beiseitegelegt werden (" + set_aside_failure +
        ")";
    // Set after the reason, so that code which sees the flag also finds the finished text.
    engine->keep_config_file.store(true);
    append_log(*engine, "error",
               engine->kept_config_reason +
                   "; Einstellungen werden in dieser Sitzung nicht in config.json gespeichert");
  }

  // Read back from the Engine, since `config` has been moved into it.
  Settings settings = current_settings(*engine);
  if (settings.backupDir) clean_partial_downloads(fs::path(*settings.backupDir), 0);
  rotate_activity_log(engine->log_file);
  if (!config_existed) save_config(*engine);
  // Repeated at each start while the setting is on; when it is off, an existing entry is left
  // alone here.
  if (settings.autostart && engine->ports.autostart) engine->ports.autostart->enable();
  return engine;
}

void start_background(const std::shared_ptr<Engine>& engine,
                      std::function<void()> show_main_window) {
  std::string message = std::string(kProductName) + " " + kAppVersion + " gestartet";
  if (engine->start_hidden) message += " (im Hintergrund)";
  append_log(*engine, "info", std::move(message));
  // The task holds its own shared_ptr, so the Engine lives at least as long as the scheduler runs.
  engine->tasks().spawn([engine] { run_scheduler(engine); });
  if (!engine->start_hidden) {
    engine->tasks().spawn([engine, show = std::move(show_main_window)] {
      window_fallback_task(engine, show);
    });
  }
}

void window_fallback_task(const std::shared_ptr<Engine>& engine,
                          const std::function<void()>& show_main_window) {
  if (!engine->tasks().sleep_for(kWindowFallbackDelay)) return;
  // Readiness is read after the wait, so a page that reports during those seconds counts. An empty
  // function is skipped, as calling it would throw.
  if (!engine->ui_ready.load() && show_main_window) show_main_window();
}

}  // namespace qel
