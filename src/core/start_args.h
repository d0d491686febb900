// The start arguments: hidden start and language, as pure functions of the argument list.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qel {

using ArgList = std::vector<std::string>;  // the program path first

// True at the first argument that is exactly "--hidden" or "--minimized".
bool start_hidden(const ArgList& args);
// The argument after the first "--lang", ASCII-lower-cased, when it is "de" or "en".
std::optional<std::string> lang_from_args(const ArgList& args);
// The argument after the first "--theme", ASCII-lower-cased, when it is "dark" or "light".
std::optional<std::string> theme_from_args(const ArgList& args);

// The process's own arguments, kept once at start for later questions (the page asks for the
// launcher's language during the whole run).
void remember_start_args(ArgList args);
const ArgList& remembered_start_args();

}  // namespace qel
