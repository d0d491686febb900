// The archive download against a loopback archive host: real archives from `git archive`, and
// hand-made answers for what a host can get wrong.
#include "engine/archive_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/lang.h"
#include "support/backup_world.h"
#include "support/zip_bytes.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::BackupWorld;
using test::Reply;
using test::SeenRequest;

// Bytes that deflate cannot shrink, so the archive spans many pieces.
std::string noise(std::size_t n) {
  std::string s(n, '\0');
  // A fixed start value gives the same bytes in every run, so the archive and the offsets into it
  // stay repeatable.
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // Unsigned overflow wraps, which keeps x in 32 bits. The top byte is taken because the low
    // bits of such a generator repeat after short cycles. From 12345 the first step gives
    // 3554416254, whose top byte is 211.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The end-of-central-directory record of an archive without entries: the smallest ZIP file.
std::string empty_zip() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

struct Download {
  // Starts as an error, so a Download that was never run cannot pass for a success.
  Expected<std::uint64_t, HostError> result = unexpected(HostError::cancelled());
  // Bytes received so far and the announced total, which is empty when the host gives no length.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> reports;
};

// Calls download_archive directly, without the engine's tasks, and looks at three things: the
// result, the progress reports and the partial file. The peer holds the repository, the archive
// host serves its commit as a ZIP file, and a hook can take over the answer.
class ArchiveDownload : public ::testing::Test {
 protected:
  // short_reads() is static because it runs before the members exist: its result goes into the
  // constructor of w.
  ArchiveDownload() : w(AppConfig{}, true, short_reads()) { set_lang_english(false); }

  // A client that gives up on a silent answer soon, so a download that waits for more than it
  // should fails instead of hanging the test.
  static HttpClientConfig short_reads() {
    HttpClientConfig c;
    c.read_timeout = std::chrono::seconds(10);
    return c;
  }

  void SetUp() override {
    // The download does not create the folder of its partial file; the last test relies on that.
    fs::create_directories(folder());
    // The three files serve different checks: noise for a body of many pieces, the run of n for an
    // entry that is really compressed, and a tiny one beside them.
    commit = w.peer.repo("ana", "tool")
                 .commit("main", {{"data.bin", noise(200'000)},
                                  {"README.md", "# tool\n"},
                                  {"notes.txt", std::string(5000, 'n')}});
  }

  fs::path folder() const { return w.backups() / "ana" / "tool"; }
  fs::path partial() const { return folder() / ".tool_main_x.zip.part"; }

  Download run(const std::string& host = "github.com", const std::string& owner = "ana",
               const std::optional<std::string>& token = std::nullopt,
               const std::function<void(std::uint64_t)>& on_progress = {}) {
    Download d;
    ProgressReporter progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
      // Each report is recorded before on_progress runs, so a cancel made there still leaves its
      // report in the list.
      d.reports.emplace_back(received, total);
      if (on_progress) on_progress(received);
    };
    // commit and cancel are members: a test can ask for another commit, or set cancel while this
    // call is still running.
    d.result = download_archive(*w.client, w.engine->hosts, host, owner, "tool", commit, token,
                                partial(), progress, cancel);
    return d;
  }

  // A hook that answers every archive request itself.
  void answer_with(std::function<void(const SeenRequest&, Reply&)> fn) {
    // Returning true tells the archive host that the hook has answered; false would let the real
    // archive go out. The hook owns fn, but what fn captures by reference must live as long as
    // requests can arrive.
    w.archives.set_hook([fn = std::move(fn)](const SeenRequest& req, Reply& reply) {
      fn(req, reply);
      return true;
    });
  }

  BackupWorld w;
  // The commit that run() asks for. The GitLab test replaces it with one from another repository.
  std::string commit;
  // Atomic because the silent-transfer test sets it from a second thread during the download.
  std::atomic<bool> cancel{false};
};

TEST_F(ArchiveDownload, StreamsARealArchiveWithProgressAndLeavesItInThePartialFile) {
  // The archive is over 200,000 bytes long, so pieces of 4096 give reports between the first and
  // the last.
  w.archives.set_piece_size(4096);
  Download d = run("github.com", "ana", std::string("tok"));
  ASSERT_TRUE(d.result.has_value()) << host_error_text(d.result.error());

  const fs::path archive = w.archives.archive("ana", "tool", commit);
  const std::uint64_t size = fs::file_size(archive);
  // The result is the number of bytes received, equal to the size of the archive.
  EXPECT_EQ(*d.result, size);
  EXPECT_EQ(test::read_file(partial()), test::read_file(archive));
  EXPECT_TRUE(is_valid_zip_file(partial()));
  ASSERT_GE(d.reports.size(), 3u);
  // The first report comes with 0 bytes and already carries the total, so progress can be shown
  // before any data arrives.
  EXPECT_EQ(d.reports.front(), std::make_pair(std::uint64_t{0}, std::optional(size)));
  EXPECT_EQ(d.reports.back(), std::make_pair(size, std::optional(size)));

  // GitHub's archive host never sees the token.
  const auto seen = w.archives.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/ana/tool/zip/" + commit);
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  EXPECT_EQ(seen[0].header("User-Agent"), "Qel/1.4.0");
}

TEST_F(ArchiveDownload, UnknownLengthReportsNoTotal) {
  // Without Content-Length the download must still succeed, with the total left empty in each
  // report.
  w.archives.set_content_length(false);
  Download d = run();
  ASSERT_TRUE(d.result.has_value());
  for (const auto& r : d.reports) EXPECT_FALSE(r.second.has_value());
}

TEST_F(ArchiveDownload, GitlabUsesTheApiPathWithATokenAndTheWebPathWithout) {
  // The owner is a nested group, which makes the difference between the two paths visible.
  commit = w.peer.repo("grp/sub", "tool").commit("main", {{"a.txt", "a"}});
  ASSERT_TRUE(run(test::kSelfHostedGitlab, "grp/sub", std::string("gl-tok")).result.has_value());
  ASSERT_TRUE(run(test::kSelfHostedGitlab, "grp/sub").result.has_value());

  const auto seen = w.peer.server().requests();
  ASSERT_EQ(seen.size(), 2u);
  // The API takes the project path as one path segment, so its slashes are sent as %2F. The web
  // path below keeps them as they are.
  EXPECT_EQ(seen[0].target,
            "/api/v4/projects/grp%2Fsub%2Ftool/repository/archive.zip?sha=" + commit);
  EXPECT_EQ(seen[0].header("PRIVATE-TOKEN"), "gl-tok");
  EXPECT_EQ(seen[1].target, "/grp/sub/tool/-/archive/" + commit + "/tool-" + commit + ".zip");
  EXPECT_FALSE(seen[1].has_header("PRIVATE-TOKEN"));
}

TEST_F(ArchiveDownload, StatusesAndTheGithubApiFallback) {
  // The fallback goes to the API host; here the archive host answers it too.
  w.client->route_to_loopback(w.engine->hosts.github_api, w.archives.port());
  // On github.com a token opens a second way: a 404 from the archive host leads to a request to
  // the API, whose answer then decides. Without a token the first status decides, and 401 counts
  // as not found just like 404. A 403 is a rate limit only when x-ratelimit-remaining is 0;
  // otherwise it stays a plain status.
  struct Case {
    const char* what;
    std::string host;
    std::optional<std::string> token;
    int first;
    int fallback;  // 0: a real archive; -1: must not be asked
    std::vector<std::pair<std::string, std::string>> fallback_headers;
    std::optional<HostError::Kind> kind;  // none: success
    std::uint16_t status = 0;
  } cases[] = {
      {"404 without token", "github.com", std::nullopt, 404, -1, {}, HostError::Kind::NotFound},
      {"401 without token", "github.com", std::nullopt, 401, -1, {}, HostError::Kind::NotFound},
      {"429 without token", "github.com", std::nullopt, 429, -1, {}, HostError::Kind::RateLimited},
      {"500 without token", "github.com", std::nullopt, 500, -1, {}, HostError::Kind::Status, 500},
      {"fallback 404", "github.com", "tok", 404, 404, {}, HostError::Kind::NotFound},
      {"fallback rate limit 403",
       "github.com",
       "tok",
       404,
       403,
       {{"x-ratelimit-remaining", "0"}},
       HostError::Kind::RateLimited},
      {"fallback 429", "github.com", "tok", 404, 429, {}, HostError::Kind::RateLimited},
      {"fallback plain 403", "github.com", "tok", 404, 403, {}, HostError::Kind::Status, 403},
      {"fallback delivers", "github.com", "tok", 404, 0, {}, std::nullopt},
      {"gitlab 401, no fallback",
       test::kSelfHostedGitlab,
       "tok",
       401,
       -1,
       {},
       HostError::Kind::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.archives.set_hook([&](const SeenRequest& req, Reply& reply) {
      // Both hosts end at the same server here, so the path has to tell the two requests apart.
      const bool fallback = req.path.find("/zipball/") != std::string::npos;
      if (!fallback) {
        reply.send(c.first, "no");
        return true;
      }
      EXPECT_NE(c.fallback, -1) << "fallback asked";
      // Only the fallback carries the token, as a Bearer header to the API host.
      EXPECT_EQ(req.header("Authorization"), "Bearer tok");
      EXPECT_EQ(req.header("Accept"), "application/vnd.github+json");
      if (c.fallback == 0) return false;  // the real archive
      for (const auto& [n, v] : c.fallback_headers) reply.header(n, v);
      reply.send(c.fallback, "{}", "application/json");
      return true;
    });
    w.peer.server().clear_requests();
    Download d = run(c.host, "ana", c.token);
    if (!c.kind) {
      EXPECT_TRUE(d.result.has_value());
      // The next cases expect that no partial file exists, so the one from a success has to go
      // first.
      fs::remove(partial());
      continue;
    }
    ASSERT_FALSE(d.result.has_value());
    EXPECT_EQ(d.result.error().kind, *c.kind);
    EXPECT_EQ(d.result.error().status, c.status);
    EXPECT_FALSE(fs::exists(partial()));
    // A refused request reports no progress, not even the first report with 0 bytes.
    EXPECT_TRUE(d.reports.empty());
  }
}

TEST_F(ArchiveDownload, BodiesThatAreNoArchiveLeaveNothingBehind) {
  const std::string real = test::read_file(w.archives.archive("ana", "tool", commit));
  // Later cases take .value() of these entries. Checking here gives a clear failure instead of an
  // exception inside the server's answer.
  ASSERT_TRUE(test::find_zip_entry(real, "/data.bin"));
  ASSERT_TRUE(test::find_zip_entry(real, "/notes.txt"));
  const std::string invalid = "GitHub hat kein gültiges ZIP-Archiv geliefert.";
  const std::string incomplete = "Der Download ist unvollständig.";
  // The smallest ZIP file is the 22-byte end record, 4 bytes of signature and 18 more. So 21 bytes
  // are judged incomplete by length alone, while 22 bytes starting with "PK" pass that check and
  // fail as an invalid archive.
  struct Case {
    const char* what;
    std::function<void(Reply&)> answer;
    std::optional<HostError::Kind> kind;  // none: success
    std::string text;
  } cases[] = {
      {"an HTML page",
       [](Reply& r) {
         r.send(200, "<!DOCTYPE html><html><body>Sign in</body></html>", "text/html");
       },
       HostError::Kind::Message, invalid},
      {"21 bytes", [](Reply& r) { r.send(200, "PK" + std::string(19, 'x')); },
       HostError::Kind::Message, incomplete},
      {"22 bytes that are no archive", [](Reply& r) { r.send(200, "PK" + std::string(20, 'x')); },
       HostError::Kind::Message, invalid},
      {"the smallest archive", [](Reply& r) { r.send(200, empty_zip(), "application/zip"); },
       std::nullopt, ""},
      {"an archive cut short",
       [&](Reply& r) {
         // Announces the full length, sends half and closes. The client sees a broken connection,
         // not a bad archive, hence Offline.
         r.header("Content-Length", std::to_string(real.size()));
         r.write(real.substr(0, real.size() / 2));
         r.close_connection();
       },
       HostError::Kind::Offline, ""},
      // Archives whose central directory opens and agrees with the local headers, but whose
      // entries do not hold what the headers say.
      {"an archive with one flipped byte in an entry",
       [&](Reply& r) {
         std::string damaged = real;
         // Offset 100,000 lies in the middle of the 200,000 bytes of noise. The flip leaves the
         // headers and the directory intact, so only reading the entry through can find it.
         damaged[test::find_zip_entry(real, "/data.bin").value().data + 100'000] ^= 0x01;
         r.send(200, damaged, "application/zip");
       },
       HostError::Kind::Message, invalid},
      {"a stored entry whose sizes its data do not hold",
       [&](Reply& r) { r.send(200, test::with_declared_size(real, "/data.bin", 150'000)); },
       HostError::Kind::Message, invalid},
      {"a compressed entry whose uncompressed size is false",
       [&](Reply& r) { r.send(200, test::with_declared_size(real, "/notes.txt", 6000)); },
       HostError::Kind::Message, invalid},
      {"a one-byte first piece of an archive",
       [&](Reply& r) {
         // One byte is not enough to tell an archive from a page. The download must wait for the
         // second instead of refusing "P".
         r.write(real.substr(0, 1));  // chunked: the client gets the pieces as they are
         r.write(real.substr(1));
       },
       std::nullopt, ""},
      {"a one-byte first piece of a page",
       [](Reply& r) {
         // "<" alone decides nothing either; with "<!" it is clear that this is no "PK".
         r.write("<");
         r.write("!DOCTYPE html>");
         // Only a client that judges the first two bytes stops here; any other waits on.
         r.wait_for_client_close();
       },
       HostError::Kind::Message, invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the hook of the case before, which referred to that round's c.
    answer_with([&](const SeenRequest&, Reply& reply) { c.answer(reply); });
    Download d = run();
    if (!c.kind) {
      ASSERT_TRUE(d.result.has_value()) << host_error_text(d.result.error());
      fs::remove(partial());
      continue;
    }
    ASSERT_FALSE(d.result.has_value());
    EXPECT_EQ(d.result.error().kind, *c.kind);
    // An empty text means that only the kind of the error is checked.
    if (!c.text.empty()) {
      EXPECT_EQ(host_error_text(d.result.error()), c.text);
    }
    EXPECT_FALSE(fs::exists(partial()));
  }
}

// A large archive is read by several readers at once, each a run of its entries: a damaged
// entry fails the check in whichever run it is.
TEST_F(ArchiveDownload, EveryRunOfEntriesIsReadThroughByItsReader) {
  const std::string real = test::read_file(w.archives.archive("ana", "tool", commit));
  const fs::path file = folder() / "checked.zip";
  test::write_file(file, real);
  // The undamaged file must pass first; otherwise the failures below could have another cause.
  EXPECT_TRUE(is_valid_zip_file(file, ZipCheck::Entries, 1));  // as many readers as it gets
  for (const char* entry : {"/README.md", "/data.bin", "/notes.txt"}) {
    SCOPED_TRACE(entry);
    std::string damaged = real;
    // Each round starts from the real bytes, so exactly one entry is damaged. The fourth byte of
    // its data is hit, past the local header.
    damaged[test::find_zip_entry(real, entry).value().data + 3] ^= 0x01;
    test::write_file(file, damaged);
    // The directory check does not read the data and still accepts the file; the entry check must
    // refuse it. Together they show that the damage lies in the data alone.
    EXPECT_TRUE(is_valid_zip_file(file, ZipCheck::Directory, 1));
    EXPECT_FALSE(is_valid_zip_file(file, ZipCheck::Entries, 1));
  }
}

TEST_F(ArchiveDownload, CancelEndsAtTheNextPieceAndDeletesThePartialFile) {
  w.archives.set_piece_size(1024);
  bool seen_partial = false;
  Download d = run("github.com", "ana", std::nullopt, [&](std::uint64_t received) {
    // The report with 0 bytes is let pass, so the cancel comes after the first data has arrived.
    if (received == 0) return;
    seen_partial = fs::exists(partial());
    cancel = true;
  });
  ASSERT_FALSE(d.result.has_value());
  EXPECT_EQ(d.result.error().kind, HostError::Kind::Cancelled);
  // Shows that the partial file was there during the transfer, so its absence afterwards means it
  // was deleted.
  EXPECT_TRUE(seen_partial);
  EXPECT_FALSE(fs::exists(partial()));
  // The last report stays below the full size: the download stopped early instead of reading to
  // the end and then giving up.
  EXPECT_LT(d.reports.back().first, fs::file_size(w.archives.archive("ana", "tool", commit)));
}

// A server that stops sending: the cancel is seen without another piece of the body arriving,
// before the head and in the body alike.
TEST_F(ArchiveDownload, CancelEndsASilentTransfer) {
  for (const bool head_first : {false, true}) {
    SCOPED_TRACE(head_first ? "silent in the body" : "silent before the head");
    // The round before left it true, which would end this download before the server falls silent.
    cancel = false;
    // A promise can be set only once, so each round needs its own.
    std::promise<void> silent;
    auto silent_now = silent.get_future();
    answer_with([&](const SeenRequest&, Reply& reply) {
      if (head_first) {
        // Promises 100,000 bytes and sends 4 that begin like an archive, so the client accepts the
        // start and waits for the rest.
        reply.header("Content-Length", "100000");
        reply.write("PK\x03\x04");
      }
      // Set only once the request is being answered, and in the second round after the first bytes
      // are written. That way the cancel meets an open transfer and not one that has yet to begin.
      silent.set_value();
      reply.wait_for_client_close();
    });
    // run() blocks this thread, so the cancel has to come from another.
    std::thread canceller([&] {
      silent_now.wait();
      cancel = true;
    });
    Download d = run();  // the read time-out (10 s) would end it as offline
    // Joined before the first ASSERT, which may leave the test: destroying a thread that is still
    // joinable ends the program.
    canceller.join();
    ASSERT_FALSE(d.result.has_value());
    EXPECT_EQ(d.result.error().kind, HostError::Kind::Cancelled);
    EXPECT_FALSE(fs::exists(partial()));
  }
}

TEST_F(ArchiveDownload, APartialFileThatCannotBeCreatedIsAFileError) {
  Download d;
  ProgressReporter none;
  // Calls the function itself, since run() always uses the partial path in the existing folder.
  // "missing" is never created, so opening the file fails and must come back as a File error, not
  // as one of the network.
  d.result = download_archive(*w.client, w.engine->hosts, "github.com", "ana", "tool", commit,
                              std::nullopt, w.backups() / "missing" / "x.part", none, cancel);
  ASSERT_FALSE(d.result.has_value());
  EXPECT_EQ(d.result.error().kind, HostError::Kind::File);
}

}  // namespace
}  // namespace qel
