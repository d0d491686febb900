#include "engine/save_config.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "engine/activity_log.h"
#include "engine/records.h"
#include "engine/secret_mask.h"
#include "engine/secrets.h"
#include "support/gated_credential_store.h"
#include "support/outcome.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace qel {
namespace {

using test::TestEngine;

AppConfig with_secrets() {
  AppConfig c;
  c.settings.githubToken = " ghp_one ";  // stored exactly as held, padding included
  c.settings.gitlabToken = "glpat-two";
  c.settings.aiApiKey = "sk-three";
  return c;
}

AppConfig read_back(const TestEngine& t) {
  return app_config_from_text(test::read_file(t->config_file), "github.com");
}

TEST(SaveConfig, SecretsGoToTheStoreAndNeverIntoTheFile) {
  TestEngine t(with_secrets());
  save_config(*t);

  const std::string text = test::read_file(t->config_file);
  for (const char* secret : {"ghp_one", "glpat-two", "sk-three"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  const Json settings = parse_json_strict(text)["settings"];
  for (const char* key : {"githubToken", "gitlabToken", "aiApiKey"})
    EXPECT_TRUE(settings[key].is_null()) << key;
  EXPECT_EQ(t.secrets->item("github_token"), " ghp_one ");
  EXPECT_EQ(t.secrets->item("gitlab_token"), "glpat-two");
  EXPECT_EQ(t.secrets->item("ai_api_key"), "sk-three");
  EXPECT_FALSE(std::filesystem::exists(config_temp_path(t->config_file)));
  EXPECT_EQ(text.back(), '}');  // no line break at the end

  // Saving again without a change: the same bytes, and nothing written to the store.
  const int writes = t.secrets->writes();
  save_config(*t);
  EXPECT_EQ(test::read_file(t->config_file), text);
  EXPECT_EQ(t.secrets->writes(), writes);

  // The memory keeps its secrets; a restart reads them back from the store.
  EXPECT_EQ(current_settings(*t).githubToken, " ghp_one ");
  AppConfig loaded = read_back(t);
  load_missing_secrets(loaded.settings, t.secrets.get());
  EXPECT_EQ(loaded.settings.gitlabToken, "glpat-two");
}

TEST(SaveConfig, ClearingASecretDeletesItsCredential) {
  TestEngine t(with_secrets());
  save_config(*t);
  t->stored.with([](AppConfig& c) { c.settings.gitlabToken.reset(); });
  save_config(*t);
  EXPECT_FALSE(t.secrets->item("gitlab_token"));
  EXPECT_TRUE(t.secrets->item("github_token"));
  // Clearing one whose credential is already gone is no failure.
  t.secrets->remove("ai_api_key");
  t->stored.with([](AppConfig& c) { c.settings.aiApiKey.reset(); });
  save_config(*t);
  EXPECT_FALSE(t.secrets->item("ai_api_key"));
  EXPECT_TRUE(log_entries(*t).empty());
}

TEST(SaveConfig, ASecretMerelyAbsentAtStartKeepsItsCredential) {
  // The store could not be read at start, so the secrets are absent in memory; the next save
  // reaches the store, which must keep what it held.
  TestEngine t;
  t.secrets->put("github_token", "ghp_kept");
  t.secrets->put("ai_api_key", "sk-kept");
  save_config(*t);
  EXPECT_EQ(t.secrets->item("github_token"), "ghp_kept");
  EXPECT_EQ(t.secrets->item("ai_api_key"), "sk-kept");
  EXPECT_EQ(t.secrets->removes(), 0);

  // A secret entered and cleared again in this run does lose its credential.
  t->stored.with([](AppConfig& c) { c.settings.githubToken = "ghp_new"; });
  save_config(*t);
  t->stored.with([](AppConfig& c) { c.settings.githubToken.reset(); });
  save_config(*t);
  EXPECT_FALSE(t.secrets->item("github_token"));
  EXPECT_EQ(t.secrets->item("ai_api_key"), "sk-kept");
}

TEST(SaveConfig, UnreachableStoreLosesNothingAndTheDeleteWaitsForIt) {
  TestEngine t(with_secrets());
  save_config(*t);
  t.secrets->reachable_now = false;
  t->stored.with([](AppConfig& c) {
    c.settings.githubToken = "ghp_changed";
    c.settings.gitlabToken.reset();
  });
  save_config(*t);
  const Json settings = parse_json_strict(test::read_file(t->config_file))["settings"];
  EXPECT_TRUE(settings["githubToken"].is_null());
  EXPECT_TRUE(settings["gitlabToken"].is_null());
  t.secrets->reachable_now = true;
  EXPECT_EQ(t.secrets->item("github_token"), " ghp_one ");
  EXPECT_EQ(t.secrets->item("gitlab_token"), "glpat-two");

  // Once the store answers again, the next save brings it up to date.
  save_config(*t);
  EXPECT_EQ(t.secrets->item("github_token"), "ghp_changed");
  EXPECT_FALSE(t.secrets->item("gitlab_token"));
}

TEST(SaveConfig, RefusingStoreStillWritesNullsAndLogsNothing) {
  TestEngine t(with_secrets());
  t.secrets->refuse_writes = true;
  save_config(*t);
  const Json settings = parse_json_strict(test::read_file(t->config_file))["settings"];
  for (const char* key : {"githubToken", "gitlabToken", "aiApiKey"})
    EXPECT_TRUE(settings[key].is_null()) << key;
  EXPECT_TRUE(log_entries(*t).empty());
}

TEST(SaveConfig, FailuresAreLoggedAndKeepThePreviousFile) {
  TestEngine t;
  save_config(*t);
  const std::string before = test::read_file(t->config_file);

  t->stored.with([](AppConfig& c) { c.settings.backupDir = std::string("/tmp/b\xff"); });
  save_config(*t);
  EXPECT_EQ(test::read_file(t->config_file), before);
  ASSERT_EQ(log_entries(*t).size(), 1u);
  EXPECT_EQ(log_entries(*t)[0].level, "error");
  EXPECT_EQ(log_entries(*t)[0].message,
            "Einstellungen konnten nicht gespeichert werden: path contains invalid UTF-8 "
            "characters");
  EXPECT_FALSE(log_entries(*t)[0].repo);

  // A folder in the way of the temporary file: the move never happens.
  t->stored.with([](AppConfig& c) { c.settings.backupDir.reset(); });
  std::filesystem::create_directories(config_temp_path(t->config_file) / "x");
  save_config(*t);
  EXPECT_EQ(test::read_file(t->config_file), before);
  EXPECT_EQ(log_entries(*t).size(), 2u);
}

TEST(SaveConfig, RecreatesADeletedDataFolder) {
  TestEngine t;
  save_config(*t);
  std::filesystem::remove_all(t->data_dir);
  t->stored.with([](AppConfig& c) { c.settings.intervalHours = 7; });
  save_config(*t);
  EXPECT_EQ(read_back(t).settings.intervalHours, 7u);
}

TEST(SaveConfig, ConcurrentSavesEndWithTheLastState) {
  TestEngine t(with_secrets());
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([&, n] {
      for (int i = 0; i < 25; ++i) {
        t->stored.with([&](AppConfig& c) {
          c.settings.adoptIgnored.push_back(std::to_string(n) + ":" + std::to_string(i));
        });
        save_config(*t);
        // Every file seen on the way is whole.
        ASSERT_NO_THROW(read_back(t));
      }
    });
  }
  for (auto& th : threads) th.join();
  AppConfig expected = t->stored.copy();
  EXPECT_EQ(read_back(t).settings.adoptIgnored.size(), 100u);
  EXPECT_EQ(test::read_file(t->config_file), app_config_to_text(expected));
}

// Counts the times config.json was moved into place in its folder, as the kernel saw it.
class FileReplacements {
 public:
  explicit FileReplacements(const std::filesystem::path& folder)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::filesystem::create_directories(folder);
    // Moves from config.json.tmp are watched too, so that no two queued events are alike: the
    // kernel folds an event into an identical one still waiting to be read.
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~FileReplacements() { ::close(fd_); }
  int count() {
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if ((ev->mask & IN_MOVED_TO) && ev->len > 0 && std::string(ev->name) == "config.json")
          ++count_;
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

AppConfig with_repos(int n) {
  AppConfig c;
  for (int i = 0; i < n; ++i) {
    RepoEntry e;
    e.id = e.name = "r" + std::to_string(i);
    e.host = "github.com";
    e.owner = "ana";
    c.repos.push_back(e);
  }
  return c;
}

void set_stars(Engine& engine, int repo, std::uint64_t stars) {
  engine.stored.with([&](AppConfig& c) { c.repos[repo].meta.stars = stars; });
}

std::optional<std::uint64_t> stars_on_disk(const TestEngine& t, int repo) {
  return read_back(t).repos.at(repo).meta.stars;
}

// A write turns only the entries that changed since the last one into text: after every kind
// of change to the list the file is still exactly the text of the whole state.
TEST(SaveConfig, TheFileIsTheWholeStateAfterEveryKindOfChange) {
  struct Step {
    const char* what;
    std::function<void(std::vector<RepoEntry>&)> change;
  };
  const std::vector<Step> steps = {
      {"first write", [](auto&) {}},
      {"nothing changed", [](auto&) {}},
      {"one field", [](auto& r) { r[70].meta.description = "neu \"zitiert\"\n"; }},
      {"a nested field", [](auto& r) { r[3].remote.commit = CommitInfo{"abc", "m", "Ana", {}}; }},
      {"the first one removed", [](auto& r) { r.erase(r.begin()); }},
      {"one put first", [](auto& r) { r.insert(r.begin(), r[40]); }},
      {"two swapped", [](auto& r) { std::swap(r[1], r[2]); }},
      {"one appended", [](auto& r) { r.push_back(r[0]); }},
      {"the last two removed", [](auto& r) { r.resize(r.size() - 2); }},
      {"every one changed", [](auto& r) { for (auto& e : r) e.paused = true; }},
      {"all removed", [](auto& r) { r.clear(); }},
      {"one again", [](auto& r) { r = with_repos(1).repos; }},
  };
  TestEngine t(with_repos(150));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    t->stored.with([&](AppConfig& c) { step.change(c.repos); });
    ASSERT_EQ(test::outcome(save_config(*t)), "ok");
    EXPECT_EQ(test::read_file(t->config_file), app_config_to_text(t->stored.copy()));
  }
}

TEST(SaveConfig, EveryConcurrentSaverFindsItsChangeInTheFile) {
  constexpr int kThreads = 16, kRounds = 20;
  TestEngine t(with_repos(kThreads));
  FileReplacements replaced(t->data_dir);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      for (int i = 1; i <= kRounds; ++i) {
        set_stars(*t, n, i);
        if (!save_config(*t)) ++mismatches;
        // Only this thread changes its repository, so the newest file holds exactly its value.
        if (stars_on_disk(t, n) != static_cast<std::uint64_t>(i)) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(t->saves.calls(), static_cast<std::uint64_t>(kThreads * kRounds));
  EXPECT_EQ(static_cast<std::uint64_t>(replaced.count()), t->saves.runs());
  EXPECT_LE(t->saves.runs(), t->saves.calls());
}

TEST(SaveConfig, SavesArrivingDuringAWriteShareOneWriteAndItsOutcome) {
  constexpr int kQueued = 8;
  struct Case {
    const char* what;
    bool break_state;  // one queued caller makes the state unwritable before it saves
  };
  for (const Case& c : {Case{"all succeed", false}, Case{"the shared write fails", true}}) {
    SCOPED_TRACE(c.what);
    TestEngine t(with_repos(kQueued + 1));
    auto gate = std::make_shared<test::GatedCredentialStore>();
    t.secrets = gate;
    t.restart(with_repos(kQueued + 1));
    FileReplacements replaced(t->data_dir);

    set_stars(*t, 0, 1);
    gate->arm();
    Expected<void, std::string> first_result = unexpected("not returned");
    std::thread first([&] { first_result = save_config(*t); });
    gate->wait_entered();  // the first write has its state and is held

    std::vector<Expected<void, std::string>> results(kQueued, unexpected("not returned"));
    std::vector<std::thread> queued;
    for (int n = 1; n <= kQueued; ++n) {
      queued.emplace_back([&, n] {
        set_stars(*t, n, 100 + n);
        if (c.break_state && n == kQueued)
          t->stored.with([](AppConfig& s) { s.settings.backupDir = std::string("/b\xff"); });
        results[n - 1] = save_config(*t);
      });
    }
    while (t->saves.calls() < static_cast<std::uint64_t>(kQueued + 1))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate->open();
    first.join();
    for (auto& th : queued) th.join();

    EXPECT_EQ(test::outcome(first_result), "ok");
    EXPECT_EQ(t->saves.runs(), 2u);
    const int log_lines = static_cast<int>(t.sink->payloads("log").size());
    if (c.break_state) {
      for (const auto& r : results)
        EXPECT_EQ(test::outcome(r), "path contains invalid UTF-8 characters");
      EXPECT_EQ(replaced.count(), 1);  // only the first write reached the disk
      EXPECT_EQ(stars_on_disk(t, 1), std::nullopt);
      EXPECT_EQ(log_lines, 1);  // one line for the one failed write
    } else {
      for (const auto& r : results) EXPECT_EQ(test::outcome(r), "ok");
      EXPECT_EQ(replaced.count(), 2);
      for (int n = 1; n <= kQueued; ++n)
        EXPECT_EQ(stars_on_disk(t, n), static_cast<std::uint64_t>(100 + n));
      EXPECT_EQ(log_lines, 0);
    }
    EXPECT_EQ(stars_on_disk(t, 0), 1u);
  }
}

TEST(SecretMask, StandsForTheStoredValue) {
  const std::optional<std::string> stored = "ghp_real";
  EXPECT_EQ(masked_secret(stored), std::string(kSecretMask));
  EXPECT_EQ(masked_secret(std::nullopt), std::nullopt);
  EXPECT_EQ(masked_secret(std::string()), std::nullopt);

  EXPECT_EQ(resolve_secret_input(std::string(kSecretMask), stored), stored);
  EXPECT_EQ(resolve_secret_input(std::string(kSecretMask), std::nullopt), std::nullopt);
  EXPECT_EQ(resolve_secret_input(std::string(""), stored), std::string(""));  // clears
  EXPECT_EQ(resolve_secret_input(std::nullopt, stored), std::nullopt);
  EXPECT_EQ(resolve_secret_input(std::string("ghp_new"), stored), std::string("ghp_new"));

  // As used: trimmed, and none when nothing is left.
  EXPECT_EQ(trimmed_secret(std::string(" ghp_new\n")), std::string("ghp_new"));
  EXPECT_EQ(trimmed_secret(std::string(" \t ")), std::nullopt);
  EXPECT_EQ(trimmed_secret(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace qel
