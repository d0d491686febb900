// The top-level names and the README of a stored backup ZIP.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/readme_file.h"

namespace qel {

struct ArchiveSummary {
  // At most 60 top-level names in byte order; folders end in "/".
  std::vector<std::string> listing;
  // None when the archive has no README at the top level or it cannot be opened.
  std::optional<ReadmeFile> readme;
};

// Distinct top-level names collected from one archive, and how many of them are listed.
inline constexpr std::size_t kArchiveNamesCollected = 120;
inline constexpr std::size_t kArchiveNamesListed = 60;

// How well a top-level file name serves as the README (lower wins); none when it is no README.
std::optional<int> readme_rank(std::string_view name);

// Reads the archive's central directory once, in its order, and the chosen README's content
// (at most kReadmeMaxBytes). The entries lie below one root folder, which is dropped; entries
// at the root itself are ignored. None when the file cannot be opened or is no ZIP archive.
// Blocking; touches nothing but the file.
std::optional<ArchiveSummary> readme_from_zip(const std::filesystem::path& zip_path);

}  // namespace qel
