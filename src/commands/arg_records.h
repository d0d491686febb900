// The two records the page sends as one argument: the settings of the settings dialog and the
// options of the automatic account import.
#pragma once

#include "commands/args.h"
#include "core/json.h"

namespace qel {

struct ImportOptions {
  bool autoImport = false;
  bool orgs = false;
  bool forks = false;
};

// The settings the page sends with every settings change, in the order of the settings' fields;
// its normal form (from `read_record_value`) goes to the settings by `apply_settings_input`.
const RecordSpec& settings_input_spec();
const RecordSpec& import_options_spec();

// From the normal form that `read_record_value` gives for the record's shape.
ImportOptions import_options_from(const Json& record);

}  // namespace qel
