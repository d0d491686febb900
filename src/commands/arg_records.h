// The two records the page sends as one argument: the settings of the settings dialog and the
// options of the automatic account import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/args.h"
#include "core/json.h"

namespace qel {

// The 17 settings the page sends with every settings change, in this order.
struct SettingsInput {
  bool autoCheck = false;
  std::uint32_t intervalHours = 0;
  bool autoDownload = false;
  bool checkOnStartup = false;
  std::uint32_t keepVersions = 0;
  std::uint32_t parallelDownloads = 0;
  bool autostart = false;
  bool closeToTray = false;
  bool notifications = false;
  bool watchByDefault = false;  // left out: false
  std::optional<bool> autoAdopt;
  std::optional<std::string> githubToken;
  std::string theme;
  std::optional<std::string> aiApiKey;
  std::optional<std::string> aiModel;
  std::optional<std::string> aiEffort;
  std::optional<bool> aiAuto;
};

struct ImportOptions {
  bool autoImport = false;
  bool orgs = false;
  bool forks = false;
};

const RecordSpec& settings_input_spec();
const RecordSpec& import_options_spec();

// From the normal form that `read_record_value` gives for the record's shape.
SettingsInput settings_input_from(const Json& record);
ImportOptions import_options_from(const Json& record);

}  // namespace qel
