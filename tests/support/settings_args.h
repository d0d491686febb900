// The arguments of save_settings as the page sends them: all 17 keys with valid values, some
// replaced and some left out.
#pragma once

#include <initializer_list>
#include <string>

#include "core/json.h"

namespace qel::test {

// `change` (a JSON object text) is merged over the values; the keys of `leave_out` go.
inline std::string settings_json(const std::string& change = "{}",
                                 std::initializer_list<const char*> leave_out = {}) {
  Json s = {{"autoCheck", true},      {"intervalHours", 24},    {"autoDownload", true},
            {"checkOnStartup", true}, {"keepVersions", 3},      {"parallelDownloads", 2},
            {"autostart", false},     {"closeToTray", true},    {"notifications", true},
            {"watchByDefault", false}, {"autoAdopt", nullptr},  {"githubToken", nullptr},
            {"theme", "dark"},        {"aiApiKey", nullptr},    {"aiModel", nullptr},
            {"aiEffort", "low"},      {"aiAuto", true}};
  const Json patch = parse_json_strict(change);
  for (const auto& [k, v] : patch.items()) s[k] = v;
  for (const char* k : leave_out) s.erase(k);
  return to_compact(Json{{"settings", s}});
}

}  // namespace qel::test
