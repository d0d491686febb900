#include "hosting/owner_repo.h"

namespace qel {

namespace {

constexpr std::string_view kRecord = "OwnerRepo";

// The field a key names, with its two accepted spellings.
enum class Field {
  Name,
  FullName,
  Description,
  Stars,
  Language,
  Fork,
  Archived,
  Private,
  PushedAt
};

std::optional<Field> match_key(std::string_view key) {
  if (key == "name") return Field::Name;
  if (key == "fullName" || key == "full_name") return Field::FullName;
  if (key == "description") return Field::Description;
  if (key == "stars" || key == "stargazers_count") return Field::Stars;
  if (key == "language") return Field::Language;
  if (key == "fork") return Field::Fork;
  if (key == "archived") return Field::Archived;
  if (key == "private") return Field::Private;
  if (key == "pushedAt" || key == "pushed_at") return Field::PushedAt;
  return std::nullopt;
}

OwnerRepo owner_repo_from_json(const Json& v) {
  const Json& obj = json_object(v, kRecord);
  OwnerRepo r;
  bool seen[9] = {};
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const auto field = match_key(key);
    if (!field) continue;
    bool& was_seen = seen[static_cast<int>(*field)];
    // The parser refuses a key given twice; a field given in both its spellings is refused here.
    if (was_seen) throw JsonError("duplicate field `" + key + "` in struct OwnerRepo");
    was_seen = true;
    const Json& val = it.value();
    const std::string what = json_field_name(kRecord, key);
    switch (*field) {
      case Field::Name:
        r.name = json_text(val, what);
        break;
      case Field::FullName:
        r.fullName = json_opt_text(val, what);
        break;
      case Field::Description:
        r.description = json_opt_text(val, what);
        break;
      case Field::Stars:
        r.stars = json_u64(val, what);
        break;
      case Field::Language:
        r.language = json_opt_text(val, what);
        break;
      case Field::Fork:
        r.fork = json_bool(val, what);
        break;
      case Field::Archived:
        r.archived = json_bool(val, what);
        break;
      case Field::Private:
        r.isPrivate = json_bool(val, what);
        break;
      case Field::PushedAt:
        r.pushedAt = json_opt_time(val, what);
        break;
    }
  }
  if (!seen[static_cast<int>(Field::Name)]) json_missing_field(kRecord, "name");
  if (!seen[static_cast<int>(Field::Stars)]) json_missing_field(kRecord, "stars");
  return r;
}

}  // namespace

std::vector<OwnerRepo> read_owner_repos(std::string_view body) {
  const Json root = parse_json_strict(body);
  if (!root.is_array()) throw JsonError("invalid type: expected a sequence of struct OwnerRepo");
  std::vector<OwnerRepo> out;
  out.reserve(root.size());
  for (const Json& item : root) out.push_back(owner_repo_from_json(item));
  return out;
}

Json owner_repo_to_json(const OwnerRepo& r) {
  Json out = Json::object();
  out["name"] = r.name;
  out["fullName"] = json_or_null(r.fullName);
  out["private"] = r.isPrivate;
  out["description"] = json_or_null(r.description);
  out["stars"] = r.stars;
  out["fork"] = r.fork;
  out["archived"] = r.archived;
  out["language"] = json_or_null(r.language);
  out["pushedAt"] = json_time_or_null(r.pushedAt);
  return out;
}

std::string owner_repos_json(const std::vector<OwnerRepo>& repos) {
  Json out = Json::array();
  for (const auto& r : repos) out.push_back(owner_repo_to_json(r));
  return to_compact(out);
}

}  // namespace qel
