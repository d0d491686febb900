// What the classification tells the model: the categories, the system text and the user text
// built from one repository's facts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The fourteen categories, the same in both languages; "Sonstiges" is also the fallback.
inline constexpr std::array<const char*, 14> AI_CATEGORIES = {
    "Recompilation", "Decompilation", "Port",   "Remake", "Mod",   "ROM-Hack",  "Randomizer",
    "\u00dcbersetzung", "Emulator",   "Engine", "Tool",   "Bibliothek", "Spiel", "Sonstiges"};
inline constexpr const char* kFallbackCategory = "Sonstiges";

// One German paragraph with "{SPRACHE}" exactly once.
extern const char* const SYSTEM_PROMPT;

// The facts of one repository, as the caller gathered them.
struct RepoFacts {
  std::string owner;
  std::string name;
  std::string branch;  // the effective branch, else "main"
  std::optional<std::string> description;
  std::optional<std::string> language;
  std::optional<std::uint64_t> stars;
  bool archived = false;
  std::vector<std::string> listing;  // top-level names, folders ending in "/"
  std::optional<std::string> readmeName;  // "README" when absent
  std::optional<std::string> readmeText;  // absent: the repository has no README
};

// SYSTEM_PROMPT with the language word of the current language.
std::string system_text();
// A line feed and the sentence asking for nothing but the JSON object with its fields.
std::string json_only_instruction();

struct PreparedReadme {
  std::string text;  // kept lines joined by line feeds, no line feed after the last
  bool cut = false;  // more than 12,000 characters: the first 12,000 are kept
};
inline constexpr std::size_t kReadmeMaxChars = 12'000;

// Lines split at line feeds (a trailing CR dropped), badge and image lines dropped, then cut
// to 12,000 Unicode scalar values.
PreparedReadme prepare_readme(std::string_view text);

// The user text: the fact lines, the file listing, the README between its tags (or the line
// saying there is none) and the request, each line ending in a line feed except the last.
// Line breaks inside one-line facts become blanks, the README's name is escaped for its
// attribute and a closing readme tag inside the README is defused, so no text of the
// repository can pose as a fact or end the README early.
std::string user_text(const RepoFacts& facts);

}  // namespace qel
