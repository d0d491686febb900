// Settings: defaults, allowed values, and their JSON forms.
#include "engine/settings.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "core/text.h"
#include "engine/secret_mask.h"

namespace qel {

namespace {

// Compares exactly, case included: "High" does not match "high", so sanitize_settings replaces it.
bool one_of(const std::string& v, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (v == a) return true;
  return false;
}

// Brings a count into 1..max. Zero is raised to 1 and not taken as "off": with a max of 720, 0
// gives 1, 24 stays 24 and 1000 gives 720.
std::uint32_t clamp_count(std::uint32_t v, std::uint32_t max) {
  if (v == 0) return 1;
  return v > max ? max : v;
}

// A size that is not finite is written as 0.0, the value of "no saved size": null there would make
// the whole state file unreadable, as width and height are not optional.
template <double WindowGeom::*M>
void write_size(JsonWriter& w, const WindowGeom& g) {
  const double v = g.*M;
  w.value(std::isfinite(v) ? v : 0.0);
}

const RecordTable<WindowGeom> kWindowGeom{
    "WindowGeom",
    {field<&WindowGeom::width>("width").written_by(write_size<&WindowGeom::width>),
     field<&WindowGeom::height>("height").written_by(write_size<&WindowGeom::height>),
     field<&WindowGeom::x>("x"), field<&WindowGeom::y>("y"),
     field<&WindowGeom::maximized>("maximized")}};

// Both spellings of the avatar name one field; the second occurrence is a duplicate.
const RecordTable<GhUser> kGhUser{"GhUser",
                                  {field<&GhUser::login>("login"), field<&GhUser::name>("name"),
                                   field<&GhUser::avatarUrl>("avatarUrl").or_key("avatar_url")}};

const RecordTable<AiModel> kAiModel{"AiModel",
                                    {field<&AiModel::id>("id").required(),
                                     field<&AiModel::displayName>("displayName").required(),
                                     field<&AiModel::createdAt>("createdAt"),
                                     field<&AiModel::efforts>("efforts").required(),
                                     field<&AiModel::structuredOutputs>("structuredOutputs")
                                         .required()}};

// Turns a JSON null into "no text"; an empty string stays a value of its own, and the callers'
// trimming decides what becomes of it.
std::optional<std::string> sent_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

// The page's token: the mask keeps the stored one, anything else stands trimmed (blank: none).
void github_token_from_page(Settings& s, const Json& v) {
  // The stored token is handed in as the value that the mask stands for. Trimming comes last, so
  // it applies to a kept token as well as to a new one.
  s.githubToken = trimmed_secret(resolve_secret_input(sent_text(v), s.githubToken));
}

// The page's API key, when it sends one other than the mask; the models listed for another key
// are dropped.
void ai_api_key_from_page(Settings& s, const Json& v) {
  // Unlike for the GitHub token, no stored value is handed in: the mask then yields nothing, and
  // the early return leaves both the key and its model list untouched.
  const std::optional<std::string> typed = resolve_secret_input(sent_text(v), std::nullopt);
  if (!typed) return;
  // A blank input gets past the return above and becomes "no key" here, which is how the page
  // removes the stored key.
  std::optional<std::string> key = trimmed_secret(*typed);
  const std::optional<std::string> stored = trimmed_secret(s.aiApiKey);
  // Both sides are trimmed before they are compared, so a stored " abc " and a typed "abc" count
  // as the same key and the models stay. The test for a missing stored key matters when the new
  // one is missing too: the two would compare equal, and a list that belongs to no key would
  // survive.
  if (!stored || stored != key) s.aiModels.clear();
  s.aiApiKey = std::move(key);
}

}  // namespace

// One row per setting, in the order of the state file. A row with `sent` is one of the settings
// the page sends with every change, in this order.
const RecordTable<Settings>& settings_fields() {
  using enum PageField;
  // Built on the first call, which C++ guards against concurrent callers, and shared from then on
  // by settings_from_json and write_settings. A changed row therefore changes reading and writing
  // together. The gitlabToken row is marked secret but has no `sent`, so it is not among the
  // settings the page sends.
  static const RecordTable<Settings> table{
    "Settings",
    {
        field<&Settings::backupDir>("backupDir"),
        field<&Settings::autoCheck>("autoCheck").sent(Required),
        field<&Settings::intervalHours>("intervalHours").sent(Required),
        field<&Settings::autoDownload>("autoDownload").sent(Required),
        field<&Settings::checkOnStartup>("checkOnStartup").sent(Required),
        field<&Settings::keepVersions>("keepVersions").sent(Required),
        field<&Settings::parallelDownloads>("parallelDownloads").sent(Required),
        field<&Settings::autostart>("autostart").sent(Required),
        field<&Settings::closeToTray>("closeToTray").sent(Required),
        field<&Settings::notifications>("notifications").sent(Required),
        field<&Settings::watchByDefault>("watchByDefault").sent(FalseWhenLeftOut),
        field<&Settings::autoAdopt>("autoAdopt").sent(Optional),
        field<&Settings::adoptIgnored>("adoptIgnored"),
        field<&Settings::githubToken>("githubToken").secret().sent(Optional, github_token_from_page),
        field<&Settings::theme>("theme").sent(Required),
        field<&Settings::lastFullCheck>("lastFullCheck"),
        field<&Settings::trayHintShown>("trayHintShown"),
        nested<&Settings::window, window_geom_from_json, write_window_geom>("window"),
        nested<&Settings::githubUser, user_from_json, write_user>("githubUser"),
        field<&Settings::githubAutoImport>("githubAutoImport"),
        field<&Settings::githubImportOrgs>("githubImportOrgs"),
        field<&Settings::githubImportForks>("githubImportForks"),
        field<&Settings::githubImportIgnored>("githubImportIgnored"),
        field<&Settings::gitlabToken>("gitlabToken").secret(),
        nested<&Settings::gitlabUser, user_from_json, write_user>("gitlabUser"),
        field<&Settings::aiApiKey>("aiApiKey").secret().sent(Optional, ai_api_key_from_page),
        field<&Settings::aiModel>("aiModel").sent(Optional),
        field<&Settings::aiEffort>("aiEffort").sent(Optional),
        field<&Settings::aiAuto>("aiAuto").sent(Optional),
        nested<&Settings::aiModels, ai_model_from_json, write_ai_models>("aiModels"),
    }};
  return table;
}

// The values come from the initialisers of Settings itself; settings_from_json uses this as the
// base it reads into.
Settings default_settings() { return Settings{}; }

// Repairs in place and rejects nothing, so one bad value in a state file costs that value and not
// the rest. load_state_file calls it after parsing, as settings_from_json does not check ranges or
// allowed words itself.
void sanitize_settings(Settings& s) {
  if (!one_of(s.aiEffort, {"low", "medium", "high", "xhigh", "max"})) s.aiEffort = "low";
  // Only a blank name is replaced. A name that is missing from aiModels stays, since that list may
  // be empty, for instance after a change of key.
  if (is_blank(s.aiModel)) s.aiModel = kDefaultAiModel;
  // The allowed ranges are 1 to 720 hours, 1 to 50 versions and 1 to 8 downloads at a time.
  s.intervalHours = clamp_count(s.intervalHours, 720);
  s.keepVersions = clamp_count(s.keepVersions, 50);
  s.parallelDownloads = clamp_count(s.parallelDownloads, 8);
  if (!one_of(s.theme, {"dark", "light", "system"})) s.theme = "system";
}

std::optional<WindowGeom> window_geom_from_json(const Json& v) {
  return read_record_or_null(kWindowGeom, v);
}

std::optional<GhUser> user_from_json(const Json& v) { return read_record_or_null(kGhUser, v); }

// Reads the whole list or throws: an exception from one item leaves the function and discards the
// items read before it.
std::vector<AiModel> ai_model_from_json(const Json& v) {
  // A null is refused like any other value that is no array. The window and the users have a null
  // form, this list has not; write_ai_models writes an empty one as [].
  if (!v.is_array()) {
    throw JsonError("invalid type for `aiModels`: expected a list of struct AiModel");
  }
  std::vector<AiModel> out;
  out.reserve(v.size());
  for (const Json& item : v) out.push_back(read_record(kAiModel, item));
  return out;
}

// Returns the values as they were read. A caller that needs them within their limits has to run
// sanitize_settings afterwards.
Settings settings_from_json(const Json& v) {
  Settings s = default_settings();
  read_record_into(settings_fields(), v, s);
  return s;
}

void write_window_geom(JsonWriter& w, const std::optional<WindowGeom>& g) {
  write_record_or_null(w, kWindowGeom, g);
}

void write_user(JsonWriter& w, const std::optional<GhUser>& u) { write_record_or_null(w, kGhUser, u); }

void write_ai_models(JsonWriter& w, const std::vector<AiModel>& models) {
  w.begin_array();
  for (const auto& m : models) write_record(w, kAiModel, m);
  w.end_array();
}

// The path check stands before the first write, so when it throws, nothing of the settings has
// reached the writer yet.
void write_settings(JsonWriter& w, const Settings& s, bool with_secrets) {
  // The backup folder is a path; one that is not UTF-8 cannot be written as JSON text.
  if (s.backupDir && !valid_utf8(*s.backupDir))
    throw JsonError("path contains invalid UTF-8 characters");
  // `with_secrets` goes along to the table, where the rows marked secret() are the ones it
  // concerns.
  write_record(w, settings_fields(), s, with_secrets);
}

Json window_geom_to_json(const std::optional<WindowGeom>& g) {
  return json_document([&](JsonWriter& w) { write_window_geom(w, g); });
}

Json user_to_json(const std::optional<GhUser>& u) {
  return json_document([&](JsonWriter& w) { write_user(w, u); });
}

Json ai_models_to_json(const std::vector<AiModel>& models) {
  return json_document([&](JsonWriter& w) { write_ai_models(w, models); });
}

// Runs the same writer as the text output, so both forms share one description of the keys. A
// backup folder that is not UTF-8 makes this throw as well.
Json settings_to_json(const Settings& s, bool with_secrets) {
  return json_document([&](JsonWriter& w) { write_settings(w, s, with_secrets); });
}

}  // namespace qel
