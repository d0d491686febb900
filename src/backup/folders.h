// Where each repository lives inside the backup folder, and the upkeep of those folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/hosts.h"

namespace qel {

// True when `piece` can stand as one folder or file name inside the backup folder: not empty,
// not "." or "..", and free of "/", "\", ":" and NUL.
bool is_safe_path_piece(std::string_view piece);

// The repository's folder: the backup folder, then the host (left out for the GitHub web host,
// compared ignoring ASCII case), one folder per "/"-separated owner segment, then the name.
// Unsafe owner segments are skipped. Nothing when the host is no DNS name (with optional
// ":port") or is unsafe as a folder name, when no owner segment is left, or when the name is
// unsafe: such a repository has no backup folder. Neither created nor checked.
std::optional<std::filesystem::path> repo_folder(const std::filesystem::path& backup_dir,
                                                 const Hosts& hosts, std::string_view host,
                                                 std::string_view owner, std::string_view name);

// Removes `folder` when it has no entries at all. Does nothing for the backup folder itself, for
// anything that is not a folder strictly inside it, for symbolic links, and on any error.
void remove_dir_if_empty(const std::filesystem::path& backup_dir,
                         const std::filesystem::path& folder);

// Deletes leftover partial downloads (regular files with names ending ".zip.part") in `folder`
// and, from depth 0, in the folders one and two levels below it. Symbolic links are neither
// followed nor removed. Errors are ignored.
void clean_partial_downloads(const std::filesystem::path& folder, std::uint32_t depth = 0);

}  // namespace qel
