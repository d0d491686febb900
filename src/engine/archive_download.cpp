#include "engine/archive_download.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/lang.h"
#include "core/task_runner.h"
#include "core/text.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "hosting/requests.h"

namespace qel {

namespace {

// The piece in which archive entries are read through when they are checked.
constexpr std::size_t kZipReadPiece = 256 * 1024;
// The most readers that check one archive's entries at once.
constexpr zip_uint64_t kZipReaders = 4;
// The most the connection hands over at once while an archive streams in.
constexpr std::size_t kReceivePiece = 256 * 1024;
// Written data older than this much are sent to the disk while the rest still arrives, so that
// the final sync finds little left to write.
constexpr std::uint64_t kWritebackWindow = 8 * 1024 * 1024;

std::string errno_text(int err) { return std::system_category().message(err); }

HostError invalid_archive() {
  return HostError::message(tr("GitHub hat kein gültiges ZIP-Archiv geliefert.",
                               "GitHub didn’t deliver a valid ZIP archive."));
}

HostError incomplete_download() {
  return HostError::message(tr("Der Download ist unvollständig.", "The download is incomplete."));
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The status of the first archive answer (and the fallback's, except for its 403 and 429).
HostError archive_status_error(std::uint16_t status) {
  if (status == 401 || status == 403 || status == 404) return HostError::not_found();
  if (status == 429) return HostError::rate_limited();
  return HostError::status_code(status);
}

// The partial file of one download. Removed when the download does not succeed.
class PartialFile {
 public:
  explicit PartialFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~PartialFile() {
    close();
    if (!keep_) discard();
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Creates the file or empties it; the error text on failure.
  Expected<void, std::string> create() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return unexpected(errno_text(errno));
    created_ = true;
    return {};
  }
  bool is_open() const { return fd_ >= 0; }

  Expected<void, std::string> write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unexpected(errno_text(errno));
      if (n == 0) return unexpected(errno_text(EIO));
      bytes.remove_prefix(static_cast<std::size_t>(n));
      written_ += static_cast<std::uint64_t>(n);
    }
    // Only starts the disk's work on what is written; sync() below is what makes it durable,
    // and it reports any failure.
    if (written_ - sent_ >= kWritebackWindow) {
      (void)::sync_file_range(fd_, static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_),
                              SYNC_FILE_RANGE_WRITE);
      sent_ = written_;
    }
    return {};
  }

  // Forces the data to the disk.
  Expected<void, std::string> sync() {
    if (::fsync(fd_) != 0) return unexpected(errno_text(errno));
    return {};
  }

  Expected<void, std::string> close() {
    if (fd_ < 0) return {};
    const int r = ::close(fd_);
    fd_ = -1;
    if (r != 0 && errno != EINTR) return unexpected(errno_text(errno));
    return {};
  }

  void keep() { keep_ = true; }

 private:
  void discard() {
    if (!created_) return;
    std::error_code ec;
    std::filesystem::remove(path_, ec);  // a failure to delete is ignored
  }

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  std::uint64_t sent_ = 0;  // written data whose write-back to the disk has been started
  bool created_ = false;
  bool keep_ = false;
};

// What one streamed answer did with the partial file.
struct Receiver {
  PartialFile& file;
  const ProgressReporter& progress;
  const std::atomic<bool>& cancel;

  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::string signature;  // the first two bytes of the body, however it was split
  std::optional<HostError> error;

  BodyStream stream() {
    BodyStream s;
    s.stop = &cancel;
    s.piece_bytes = kReceivePiece;
    s.on_head = [this](const HttpResponseHead& head) {
      if (!is_success(head.status)) return false;  // judged by the caller
      total = head.content_length;
      if (auto made = file.create(); !made) {
        error = HostError::file(std::move(made).error());
        return false;
      }
      if (progress) progress(0, total);
      return true;
    };
    s.on_chunk = [this](std::string_view chunk) {
      if (cancel.load()) {
        error = HostError::cancelled();
        return false;
      }
      if (signature.size() < 2) {
        signature.append(chunk.substr(0, 2 - signature.size()));
        if (signature.size() == 2 && signature != "PK") {
          error = invalid_archive();
          return false;
        }
      }
      if (auto written = file.write(chunk); !written) {
        error = HostError::file(std::move(written).error());
        return false;
      }
      received += chunk.size();
      if (progress) progress(received, total);
      return true;
    };
    // The same figures again while the body is open, so that a report held back for its
    // interval goes out even when no more data come.
    s.on_tick = [this] {
      if (progress && file.is_open() && !error && !cancel.load()) progress(received, total);
    };
    return s;
  }
};

// A run of consecutive archive entries that one reader checks.
struct EntryRun {
  zip_uint64_t begin = 0;
  zip_uint64_t end = 0;
};

// Reads entries [run.begin, run.end) to their ends: libzip compares the CRC when an entry has
// been read through; the size is compared here, since a compressed entry may unpack to another
// size than its headers declare.
bool read_entries(zip_t* z, const EntryRun& run) {
  std::vector<char> piece(kZipReadPiece);
  for (zip_uint64_t index = run.begin; index < run.end; ++index) {
    zip_stat_t st;
    zip_file_t* f = zip_stat_index(z, index, 0, &st) == 0 ? zip_fopen_index(z, index, 0) : nullptr;
    if (!f) return false;
    zip_uint64_t total = 0;
    zip_int64_t n;
    while ((n = zip_fread(f, piece.data(), piece.size())) > 0)
      total += static_cast<zip_uint64_t>(n);
    const bool whole = n == 0 && (!(st.valid & ZIP_STAT_SIZE) || total == st.size);
    if (zip_fclose(f) != 0 || !whole) return false;
  }
  return true;
}

// The entries cut into runs of about equal stored size, one for every `bytes_per_reader` (at
// most kZipReaders), so that a large archive is read by several readers at once and a small one
// by one.
std::vector<EntryRun> entry_runs(zip_t* z, std::uint64_t bytes_per_reader) {
  const zip_int64_t count = zip_get_num_entries(z, 0);
  if (count <= 0) return {};
  const auto entries = static_cast<zip_uint64_t>(count);
  std::vector<zip_uint64_t> sizes(entries, 0);
  zip_uint64_t total = 0;
  for (zip_uint64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE))
      sizes[i] = st.comp_size;
    total += sizes[i];
  }
  const zip_uint64_t readers =
      std::clamp<zip_uint64_t>(total / std::max<std::uint64_t>(bytes_per_reader, 1), 1,
                               std::min<zip_uint64_t>(kZipReaders, entries));
  std::vector<EntryRun> runs;
  zip_uint64_t begin = 0, done = 0;
  for (zip_uint64_t i = 0; i < entries; ++i) {
    done += sizes[i];
    // A run ends once its readers' share of the bytes is reached; the last takes the rest.
    if (runs.size() + 1 < readers && done * readers >= total * (runs.size() + 1)) {
      runs.push_back({begin, i + 1});
      begin = i + 1;
    }
  }
  if (begin < entries) runs.push_back({begin, entries});
  return runs;
}

}  // namespace

HttpRequest archive_request(const Hosts& hosts, std::string_view host, std::string_view owner,
                            std::string_view name, std::string_view commit,
                            const std::optional<std::string>& token) {
  std::string url;
  const bool github = iequals_ascii(host, hosts.github_web);
  if (github) {
    url = "https://" + hosts.github_archive + "/" + std::string(owner) + "/" + std::string(name) +
          "/zip/" + std::string(commit);
  } else if (token) {
    url = "https://" + std::string(host) + "/api/v4/projects/" + gitlab_project_id(owner, name) +
          "/repository/archive.zip?sha=" + std::string(commit);
  } else {
    url = "https://" + std::string(host) + "/" + std::string(owner) + "/" + std::string(name) +
          "/-/archive/" + std::string(commit) + "/" + std::string(name) + "-" +
          std::string(commit) + ".zip";
  }
  HttpRequest req("GET", std::move(url));
  req.header("User-Agent", kArchiveUserAgent);
  if (!github && token) req.header("PRIVATE-TOKEN", *token, true);
  return req;
}

HttpRequest archive_fallback_request(const Hosts& hosts, std::string_view owner,
                                     std::string_view name, std::string_view commit,
                                     const std::string& token) {
  HttpRequest req = github_request("https://" + hosts.github_api + "/repos/" + std::string(owner) +
                                       "/" + std::string(name) + "/zipball/" + std::string(commit),
                                   token);
  req.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kArchiveFallbackTimeout);
  return req;
}

bool is_valid_zip_file(const std::filesystem::path& file, ZipCheck check,
                       std::uint64_t bytes_per_reader) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) return false;
  bool ok = true;
  if (check == ZipCheck::Entries) {
    const std::vector<EntryRun> runs = entry_runs(z, bytes_per_reader);
    if (runs.size() <= 1) {
      ok = runs.empty() || read_entries(z, runs.front());
    } else {
      // Each further reader opens the archive for itself: a libzip archive is read by one
      // thread at a time. The first run is read through the archive opened above.
      std::vector<char> run_ok(runs.size(), 0);
      std::vector<std::size_t> indexes(runs.size());
      for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
      for_each_bounded(indexes, indexes.size(), [&](const std::size_t& i) {
        if (i == 0) {
          run_ok[i] = read_entries(z, runs[i]);
          return;
        }
        int open_err = 0;
        zip_t* own = zip_open(file.c_str(), ZIP_RDONLY, &open_err);
        if (!own) return;
        run_ok[i] = read_entries(own, runs[i]);
        zip_discard(own);
      });
      for (char r : run_ok) ok = ok && r;
    }
  }
  zip_discard(z);
  return ok;
}

Expected<std::uint64_t, HostError> download_archive(const HttpClient& client, const Hosts& hosts,
                                                    std::string_view host, std::string_view owner,
                                                    std::string_view name, std::string_view commit,
                                                    const std::optional<std::string>& token,
                                                    const std::filesystem::path& partial,
                                                    const ProgressReporter& progress,
                                                    const std::atomic<bool>& cancel,
                                                    ZipCheck check) {
  PartialFile file(partial);
  Receiver rx{file, progress, cancel, std::nullopt, 0, {}, std::nullopt};
  const BodyStream stream = rx.stream();

  // A handler that stopped the transfer has said why; that reason wins over how it ended. A
  // cancel found while the server was silent stops the transfer without a handler's word.
  auto failed = [&rx, &cancel](HttpError&& e) -> HostError {
    if (rx.error) return std::move(*rx.error);
    if (cancel.load()) return HostError::cancelled();
    return error_chain_text(std::move(e));
  };
  auto answer =
      client.send_streamed(archive_request(hosts, host, owner, name, commit, token), stream);
  if (!answer) return unexpected(failed(std::move(answer.error())));
  if (cancel.load()) return unexpected(HostError::cancelled());

  if (!is_success(answer->status)) {
    const bool github = iequals_ascii(host, hosts.github_web);
    if (!github || !token) return unexpected(archive_status_error(answer->status));
    answer =
        client.send_streamed(archive_fallback_request(hosts, owner, name, commit, *token), stream);
    if (!answer) return unexpected(failed(std::move(answer.error())));
    if (cancel.load()) return unexpected(HostError::cancelled());
    if (!is_success(answer->status)) {
      const std::uint16_t status = answer->status;
      if (status == 403 || status == 429) {
        if (auto e = github_status(status, answer->headers)) return unexpected(std::move(*e));
      }
      return unexpected(archive_status_error(status));
    }
  }
  if (rx.error) return unexpected(std::move(*rx.error));
  if (!file.is_open()) return unexpected(HostError::file(errno_text(EIO)));

  if (rx.received < kMinArchiveBytes) return unexpected(incomplete_download());
  if (rx.total && rx.received != *rx.total) return unexpected(incomplete_download());

  // The check reads what the page cache holds, so it runs while the data go to the disk.
  Expected<void, std::string> synced;
  std::thread syncer([&] { synced = file.sync(); });
  const bool valid = is_valid_zip_file(partial, check);
  syncer.join();
  if (!synced) return unexpected(HostError::file(std::move(synced).error()));
  if (auto closed = file.close(); !closed) {
    return unexpected(HostError::file(std::move(closed).error()));
  }
  if (!valid) return unexpected(invalid_archive());
  file.keep();
  return rx.received;
}

// ---- progress ---------------------------------------------------------------------------------

EmitRepoProgress::EmitRepoProgress(std::shared_ptr<Engine> engine, std::string id, Now now)
    : engine_(std::move(engine)),
      id_(std::move(id)),
      now_(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })),
      start_(now_()),
      last_(start_ - std::chrono::seconds(1)) {}

void EmitRepoProgress::operator()(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (reported_ && reported_->first == received && reported_->second == total) return;
  const auto now = now_();
  const bool last_byte = total && received == *total;
  if (now - last_ < kInterval && !last_byte) return;
  last_ = now;
  reported_.emplace(received, total);
  const double seconds = std::max(std::chrono::duration<double>(now - start_).count(), 0.001);
  const double speed = static_cast<double>(received) / seconds;
  emit_repo_progress(*engine_, id_, RepoActivity::downloading(received, total, speed));
}

}  // namespace qel
