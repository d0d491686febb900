// The process-wide language flag and the text picker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

bool lang_is_english();
void set_lang_english(bool english);
// "en" gives English, anything else German.
void set_lang_from_code(std::string_view code);

// The English twin when the flag says English, else the German twin.
std::string tr(std::string_view de, std::string_view en);

// "1 Repository", otherwise "<n> Repositories", in both languages.
std::string repo_count_text(std::uint64_t count);

}  // namespace qel
