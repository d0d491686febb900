/*
 * Walks a ZIP's directory once, gathering a sorted set of top-level names and, beside it, the best
 * README candidate so far. An entry counts only when its local header can be read. Content is read
 * after the walk, from the chosen entry alone, while the archive is still open.
 */
#include "ai/readme_zip.h"

#include <zip.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include "core/charset.h"
#include "core/text.h"

namespace qel {

namespace {

struct ZipCloser {
  // Closes the archive without writing anything back; unlike zip_close it has no failure to
  // handle.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Expects the undecoded name bytes. Those that form valid UTF-8 are kept, whatever the entry's
// flags say; others are read as CP437.
std::string entry_name(std::string_view raw) {
  return valid_utf8(raw) ? std::string(raw) : cp437_to_utf8(raw);
}

// Opening the entry's stored bytes (neither decrypted nor decompressed) reads its local header,
// which is where its data starts.
bool local_header_readable(zip_t* z, zip_uint64_t index) {
  return ZipFilePtr(zip_fopen_index(z, index, ZIP_FL_ENCRYPTED)) != nullptr;
}

std::optional<std::string> read_capped(zip_t* z, zip_uint64_t index) {
  ZipFilePtr file(zip_fopen_index(z, index, 0));
  if (!file) return std::nullopt;  // encrypted, an unknown method, a broken header
  std::string data;
  std::array<char, 64 * 1024> buf{};
  while (data.size() < kReadmeMaxBytes) {
    // The last request asks only for what is left, so data never grows past the cap.
    const auto want =
        static_cast<zip_uint64_t>(std::min(buf.size(), kReadmeMaxBytes - data.size()));
    const zip_int64_t got = zip_fread(file.get(), buf.data(), want);
    if (got <= 0) break;  // the end, or a read error: what came so far is kept
    data.append(buf.data(), static_cast<std::size_t>(got));
  }
  return data;
}

}  // namespace

std::optional<int> readme_rank(std::string_view name) {
  const std::string l = ascii_lower(name);
  if (l.size() < 6 || !l.starts_with("readme")) return std::nullopt;
  // Exact names are tested before the suffix: "readme.md" would otherwise fall to rank 4 with
  // names such as "README.de.md".
  if (l == "readme.md") return 0;
  if (l == "readme.markdown") return 1;
  if (l == "readme" || l == "readme.txt") return 2;
  if (l == "readme.rst" || l == "readme.org" || l == "readme.adoc") return 3;
  if (l.ends_with(".md")) return 4;
  return 5;
}

std::optional<ArchiveSummary> readme_from_zip(const std::filesystem::path& zip_path) {
  int err = 0;
  ZipPtr z(zip_open(zip_path.c_str(), ZIP_RDONLY, &err));
  if (!z) return std::nullopt;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count < 0) return std::nullopt;

  std::set<std::string> names;  // std::string orders by unsigned bytes
  struct Chosen {
    zip_uint64_t index;
    int rank;
    std::string name;
  };
  std::optional<Chosen> chosen;

  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(z.get(), i, ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    const std::string name = entry_name(raw);
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos || slash + 1 == name.size()) continue;  // the root itself
    // "root/README.md" leaves "README.md", a top-level file; "root/src/a.c" leaves "src/a.c",
    // which stands for the folder "src/".
    const std::string_view rest = std::string_view(name).substr(slash + 1);
    const std::size_t inner = rest.find('/');
    if (inner == 0) continue;  // an empty folder name
    // A full set stops new names only; the search for a better README goes on to the last entry.
    const bool room = names.size() < kArchiveNamesCollected;
    if (inner != std::string_view::npos) {  // inside a top-level folder, or the folder itself
      std::string folder = std::string(rest.substr(0, inner)) + "/";
      // The set is asked first, so a folder already known costs no further header reads.
      if (room && !names.contains(folder) && local_header_readable(z.get(), i))
        names.insert(std::move(folder));
      continue;
    }
    const std::optional<int> rank = readme_rank(rest);
    // Strictly lower, so the earlier entry wins a tie, as between "README" and "readme.txt", both
    // rank 2.
    const bool better = rank && (!chosen || *rank < chosen->rank);
    if (!(room || better) || !local_header_readable(z.get(), i)) continue;
    if (room) names.insert(std::string(rest));
    if (better) chosen = Chosen{i, *rank, std::string(rest)};
  }

  ArchiveSummary summary;
  for (const std::string& n : names) {
    if (summary.listing.size() == kArchiveNamesListed) break;
    summary.listing.push_back(n);
  }
  if (chosen) {
    // An encrypted entry passes the header check but fails here; the listing is still returned,
    // without a README and without trying the next best.
    if (auto bytes = read_capped(z.get(), chosen->index)) {
      summary.readme = ReadmeFile{chosen->name, utf8_lossy(*bytes)};
    }
  }
  return summary;
}

}  // namespace qel
