// The internet-shortcut file "Repository.url" in each repository folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

inline constexpr const char* kRepositoryUrlFile = "Repository.url";

// The file's whole content for `url`: "[InternetShortcut]", CR LF, "URL=" and the link, CR LF.
// Control characters in the link are percent-encoded, so a link never adds lines of its own.
std::string repository_url_content(std::string_view url);

// Writes the shortcut file into an existing `folder` unless it already holds exactly that
// content (then it stays untouched). The file is written beside and renamed into place, so
// whatever else has the name (a symbolic link, a FIFO) is replaced and never written through.
// Never creates the folder; write errors are ignored.
void write_repository_url(const std::filesystem::path& folder, std::string_view url);

// The link of the folder's shortcut file: the first line that, trimmed, begins with "URL=",
// when the rest, trimmed, begins with "https://". Nothing when the file is missing, is not
// UTF-8, has no such line, or its first such line holds another link.
std::optional<std::string> read_repository_url(const std::filesystem::path& folder);

}  // namespace qel
