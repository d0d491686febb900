/*
 * Checks how the results of a check run turn into a summary, and how that summary turns into JSON,
 * a log line and notices. The last test covers the rule that decides when an automatic run is due.
 * The summaries are either built by summarize_run from generated results or written out by hand,
 * field by field. Only the notice tests switch the global language, so they alone use a fixture
 * that sets it back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/lang.h"
#include "engine/check_run.h"
#include "engine/scheduler.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using O = UpdateOutcome;

std::string label_of(const std::string& id) { return "L:" + id; }

// The id is made from the size before the push, so each result is named after its position: the
// first is r0, the second r1. The expected lists rely on this, with the "L:" from label_of proving
// that they hold labels and not ids.
std::vector<RunResult> results_of(std::initializer_list<O> outcomes) {
  std::vector<RunResult> out;
  for (O o : outcomes) out.push_back({'r' + std::to_string(out.size()), o});
  return out;
}

TEST(RunSummary, OutcomesFallIntoTheirListsAndDecideOfflineAndReached) {
  // An offline result is also listed as failed. The run as a whole is offline only if there is at
  // least one result and all are Offline: {Offline, Busy} is not. Reached needs one Current,
  // Updated or Outdated; a Failed result does not count as reached. Busy, Cancelled and Current go
  // into no list but still add to checked.
  struct Case {
    std::vector<RunResult> results;
    std::vector<std::string> updated, outdated, failed;
    bool offline;
    bool reached;
  } cases[] = {
      {{}, {}, {}, {}, false, false},
      {results_of({O::Offline}), {}, {}, {"L:r0"}, true, false},
      {results_of({O::Offline, O::Offline}), {}, {}, {"L:r0", "L:r1"}, true, false},
      {results_of({O::Offline, O::Current}), {}, {}, {"L:r0"}, false, true},
      {results_of({O::Offline, O::Failed}), {}, {}, {"L:r0", "L:r1"}, false, false},
      {results_of({O::Offline, O::Busy}), {}, {}, {"L:r0"}, false, false},
      {results_of({O::Offline, O::Cancelled}), {}, {}, {"L:r0"}, false, false},
      {results_of({O::Busy, O::Busy}), {}, {}, {}, false, false},
      {results_of({O::Cancelled}), {}, {}, {}, false, false},
      {results_of({O::Updated, O::Outdated, O::Failed, O::Current, O::Updated}),
       {"L:r0", "L:r4"}, {"L:r1"}, {"L:r2"}, false, true},
      {results_of({O::Outdated}), {}, {"L:r0"}, {}, false, true},
      {results_of({O::Updated}), {"L:r0"}, {}, {}, false, true},
  };
  for (const auto& c : cases) {
    const RunSummary s = summarize_run("auto", c.results, false, label_of);
    SCOPED_TRACE(to_compact(run_summary_to_json(s)));
    EXPECT_EQ(s.checked, c.results.size());
    EXPECT_EQ(s.updated, c.updated);
    EXPECT_EQ(s.outdated, c.outdated);
    EXPECT_EQ(s.failed, c.failed);
    EXPECT_EQ(s.offline, c.offline);
    EXPECT_EQ(run_reached_any(c.results), c.reached);
  }
}

TEST(RunSummary, JsonFormHasItsKeysInOrder) {
  // The fields are filled by position, and neighbours share a type, so swapping two in the struct
  // would compile and only show up here as values under the wrong key.
  RunSummary s{"manual", 3, {"a/b"}, {}, {"c/d", "e/f"}, true, false};
  EXPECT_EQ(to_compact(run_summary_to_json(s)),
            R"({"trigger":"manual","checked":3,"updated":["a/b"],"outdated":[],)"
            R"("failed":["c/d","e/f"],"cancelled":true,"offline":false})");
}

TEST(RunSummary, LogLineNamesTheEndAndWarnsOnFailures) {
  // The level depends on the failed list alone: one entry makes it "warn", even for a cancelled
  // run. The message is chosen in the order cancelled, offline, finished. Outdated entries are not
  // mentioned: the second row has one, yet its line counts only 2 updated and 1 failed.
  struct Case {
    RunSummary s;
    const char* level;
    const char* message;
  } cases[] = {
      {{"auto", 0, {}, {}, {}, false, false}, "success",
       "Prüfung abgeschlossen: 0 aktualisiert, 0 Fehler"},
      {{"auto", 4, {"a", "b"}, {"c"}, {"d"}, false, false}, "warn",
       "Prüfung abgeschlossen: 2 aktualisiert, 1 Fehler"},
      {{"auto", 2, {}, {}, {"a", "b"}, false, true}, "warn",
       "Keine Verbindung zu GitHub – neuer Versuch in 30 Minuten"},
      {{"manual", 5, {"a"}, {}, {}, true, false}, "success", "Prüfung abgebrochen"},
      {{"manual", 5, {}, {}, {"a"}, true, false}, "warn", "Prüfung abgebrochen"},
      // A cancel wins over an offline end.
      {{"auto", 1, {}, {}, {"a"}, true, true}, "warn", "Prüfung abgebrochen"},
  };
  for (const auto& c : cases) {
    const RunLogLine line = run_summary_log(c.s);
    EXPECT_EQ(line.level, c.level) << c.message;
    EXPECT_EQ(line.message, c.message);
  }
}

// The language is global state that outlives a test, so it is set back to German here, or later
// tests in the same process would compare German texts with English ones.
class RunNotices : public ::testing::Test {
 protected:
  void TearDown() override { set_lang_english(false); }
};

TEST_F(RunNotices, OnlyAutomaticRunsThatReachedTheNetNotify) {
  using List = std::vector<std::string>;
  // Ten failures are expected in full, which shows that the shortening used for updated names does
  // not apply to the failed list.
  const List ten = {"a/0", "a/1", "a/2", "a/3", "a/4", "a/5", "a/6", "a/7", "a/8", "a/9"};
  // Up to three updated names are listed in full. From four on, the first two are named and the
  // rest counted: 5 names give 2 and "3 more". A single outdated repository is named, several are
  // only counted.
  struct Case {
    const char* trigger;
    List updated, outdated, failed;
    bool cancelled, offline, english;
    std::vector<RunNotice> expected;
  } cases[] = {
      {"auto", {"a/x"}, {}, {}, false, false, false,
       {{"1 Repository gesichert", "Neue Stände: a/x"}}},
      {"auto", {"a/x", "b/y", "c/z"}, {}, {}, false, false, false,
       {{"3 Repositories gesichert", "Neue Stände: a/x, b/y, c/z"}}},
      {"auto", {"a/x", "b/y", "c/z", "d/w"}, {}, {}, false, false, false,
       {{"4 Repositories gesichert", "Neue Stände: a/x, b/y und 2 weitere"}}},
      {"auto", {"a/x", "b/y", "c/z", "d/w", "e/v"}, {}, {}, false, false, true,
       {{"5 repositories backed up", "New versions: a/x, b/y and 3 more"}}},
      {"auto", {"a/x"}, {}, {}, false, false, true,
       {{"1 repository backed up", "New versions: a/x"}}},
      // Updated wins over outdated; failures follow.
      {"auto", {"a/x"}, {"b/y"}, {"c/z"}, false, false, false,
       {{"1 Repository gesichert", "Neue Stände: a/x"},
        {"Einige Sicherungen sind fehlgeschlagen", "Betroffen: c/z"}}},
      {"auto", {}, {"b/y"}, {}, false, false, false,
       {{"Updates verfügbar", "b/y hat einen neuen Stand."}}},
      {"auto", {}, {"b/y", "c/z"}, {}, false, false, true,
       {{"Updates available", "2 repositories have new versions."}}},
      {"auto", {}, {"b/y"}, {}, false, false, true,
       {{"Updates available", "b/y has a new version."}}},
      {"auto", {}, {}, ten, false, false, false,
       {{"Einige Sicherungen sind fehlgeschlagen",
         "Betroffen: a/0, a/1, a/2, a/3, a/4, a/5, a/6, a/7, a/8, a/9"}}},
      {"auto", {}, {}, {"c/z"}, false, false, true, {{"Some backups failed", "Affected: c/z"}}},
      // A cancelled automatic run still notifies; an offline one never does.
      {"auto", {"a/x"}, {}, {}, true, false, false,
       {{"1 Repository gesichert", "Neue Stände: a/x"}}},
      {"auto", {}, {}, {"c/z"}, false, true, false, {}},
      {"auto", {}, {}, {}, false, false, false, {}},
      // Only the exact trigger "auto" is automatic.
      {"manual", {"a/x"}, {}, {"c/z"}, false, false, false, {}},
      {"Auto", {"a/x"}, {}, {"c/z"}, false, false, false, {}},
  };
  for (const auto& c : cases) {
    // This has to come before run_notices, which takes no language argument and follows the global
    // setting.
    set_lang_english(c.english);
    // checked is 0 in every row, so the notices expected here must come from the lists and flags,
    // not from that count.
    RunSummary s{c.trigger, 0, c.updated, c.outdated, c.failed, c.cancelled, c.offline};
    SCOPED_TRACE(to_compact(run_summary_to_json(s)));
    EXPECT_EQ(run_notices(s), c.expected);
  }
}

TEST(Scheduler, DueRuleNeedsEveryConditionAndTheTimeToHaveCome) {
  // The current time is a fixed value handed in through DueInputs, so the result does not depend
  // on the clock of the machine.
  const TimePoint now = from_unix_seconds(1740830400);
  // The rule is next <= now with all flags right: a next time 1 ns ahead is not yet due. The rows
  // that flip a flag use a time one hour past, so that flag alone can be what makes them false.
  struct Case {
    bool auto_check, backup_dir, run_going, anything;
    std::optional<TimePoint> next;
    bool due;
  } cases[] = {
      {true, true, false, true, now, true},            // exactly now counts
      {true, true, false, true, now - 1h, true},
      {true, true, false, true, now + 1ns, false},
      {true, true, false, true, std::nullopt, false},  // autoCheck's own "none"
      {false, true, false, true, now - 1h, false},
      {true, false, false, true, now - 1h, false},
      {true, true, true, true, now - 1h, false},       // a run is going
      {true, true, false, false, now - 1h, false},     // nothing to check
  };
  for (const auto& c : cases) {
    DueInputs in{c.auto_check, c.backup_dir, c.run_going, c.anything, c.next, now};
    EXPECT_EQ(automatic_run_due(in), c.due)
        << c.auto_check << c.backup_dir << c.run_going << c.anything << c.next.has_value();
  }
}

}  // namespace
}  // namespace qel
