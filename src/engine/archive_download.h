// Downloading the source archive of one commit as a ZIP file into a partial file, with progress
// reports, cancelling, the GitHub API fallback and the checks that the answer is a ZIP archive.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/expected.h"
#include "core/hosts.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"

namespace qel {

class Engine;

// Called with the bytes received so far and the announced length (when the answer gave one);
// called with the same figures again now and then while the body is open, also while no data
// arrive, so that a reporter can send what it held back.
using ProgressReporter =
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

inline constexpr const char* kArchiveUserAgent = "Qel/1.4.0";
// The total time-out of the GitHub API fallback; every other archive request has none.
inline constexpr std::chrono::seconds kArchiveFallbackTimeout{21'600};
// The smallest ZIP file: an end-of-central-directory record alone.
inline constexpr std::uint64_t kMinArchiveBytes = 22;

// The first request for the archive: GitHub's archive host for the GitHub web host (never with
// the token), else GitLab's API path with the token or its web archive path without one.
HttpRequest archive_request(const Hosts& hosts, std::string_view host, std::string_view owner,
                            std::string_view name, std::string_view commit,
                            const std::optional<std::string>& token);
// The GitHub API's zipball of the commit, with the token and a six-hour time-out.
HttpRequest archive_fallback_request(const Hosts& hosts, std::string_view owner,
                                     std::string_view name, std::string_view commit,
                                     const std::string& token);

// How far a downloaded archive is checked before it is kept.
enum class ZipCheck {
  Directory,  // opens, and its entries agree with its central directory (for measurements)
  Entries,    // ... and every entry reads through to its end with the right size and CRC
};

// A large archive's entries are read by several readers at once, one for each this many bytes
// of stored entries (at most 4).
inline constexpr std::uint64_t kZipBytesPerReader = 64 * 1024 * 1024;

// True when the file passes `check`. Entries are read in pieces of a fixed size, so the memory
// used does not grow with the archive. `bytes_per_reader` replaces kZipBytesPerReader (tests).
bool is_valid_zip_file(const std::filesystem::path& file, ZipCheck check = ZipCheck::Entries,
                       std::uint64_t bytes_per_reader = kZipBytesPerReader);

// Streams the archive of `commit` into `partial` (created or emptied) and returns the number of
// bytes received. The body must begin with "PK", hold the announced length when there is one,
// be at least 22 bytes long and pass `check` (read while the file is synced to disk). Every
// failure, a cancel included, leaves no partial file behind. `cancel` stops the transfer within
// a fraction of a second, also while the server sends nothing. Blocking.
Expected<std::uint64_t, HostError> download_archive(const HttpClient& client, const Hosts& hosts,
                                                    std::string_view host, std::string_view owner,
                                                    std::string_view name, std::string_view commit,
                                                    const std::optional<std::string>& token,
                                                    const std::filesystem::path& partial,
                                                    const ProgressReporter& progress,
                                                    const std::atomic<bool>& cancel,
                                                    ZipCheck check = ZipCheck::Entries);

// The progress reporter of one repository's download: keeps its "downloading" activity current
// and sends "repo-progress", at most every 120 ms, plus the report of the last byte of a
// download of known length. The first call always reports; a call with the figures of the last
// report sends nothing, and one held back goes out with the next call after the interval.
class EmitRepoProgress {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::nanoseconds kInterval{120'000'000};

  // `now` replaces the monotonic clock (tests).
  EmitRepoProgress(std::shared_ptr<Engine> engine, std::string id, Now now = {});
  void operator()(std::uint64_t received, std::optional<std::uint64_t> total);

 private:
  std::shared_ptr<Engine> engine_;
  std::string id_;
  Now now_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  // The figures of the last report.
  std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> reported_;
};

}  // namespace qel
