#include "gitlab/gitlab_records.h"

namespace qel::gitlab {

namespace {

std::optional<Namespace> namespace_from_json(const Json& v) {
  constexpr std::string_view rec = "Namespace";
  if (v.is_null()) return std::nullopt;
  const Json& obj = json_object(v, rec);
  Namespace n;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == "avatar_url") {
      n.avatar_url = json_opt_text(it.value(), json_field_name(rec, it.key()));
    }
  }
  return n;
}

}  // namespace

Project project_from_json(const Json& v) {
  constexpr std::string_view rec = "Project";
  const Json& obj = json_object(v, rec);
  Project p;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "path")
      p.path = json_text(val, what);
    else if (key == "path_with_namespace")
      p.path_with_namespace = json_text(val, what);
    else if (key == "description")
      p.description = json_opt_text(val, what);
    else if (key == "star_count")
      p.star_count = json_u64(val, what);
    else if (key == "archived")
      p.archived = json_bool(val, what);
    else if (key == "visibility")
      p.visibility = json_opt_text(val, what);
    else if (key == "forked_from_project")
      p.forked = !val.is_null();
    else if (key == "last_activity_at")
      p.last_activity_at = json_opt_time(val, what);
    else if (key == "avatar_url")
      p.avatar_url = json_opt_text(val, what);
    else if (key == "namespace")
      p.ns = namespace_from_json(val);
  }
  return p;
}

Commit commit_from_json(const Json& v) {
  constexpr std::string_view rec = "Commit";
  const Json& obj = json_object(v, rec);
  Commit c;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "title")
      c.title = json_text(val, what);
    else if (key == "author_name")
      c.author_name = json_opt_text(val, what);
    else if (key == "committed_date")
      c.committed_date = json_opt_time(val, what);
  }
  return c;
}

User user_from_json(const Json& v) {
  constexpr std::string_view rec = "User";
  const Json& obj = json_object(v, rec);
  User u;
  bool has_username = false;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "username") {
      u.username = json_text(val, what);
      has_username = true;
    } else if (key == "name") {
      u.name = json_opt_text(val, what);
    } else if (key == "avatar_url") {
      u.avatar_url = json_opt_text(val, what);
    }
  }
  if (!has_username) json_missing_field(rec, "username");
  return u;
}

Project project_from_body(std::string_view body) {
  return project_from_json(parse_json_strict(body));
}

std::vector<Project> projects_from_body(std::string_view body) {
  const Json root = parse_json_strict(body);
  if (!root.is_array()) throw JsonError("invalid type: expected a sequence of struct Project");
  std::vector<Project> out;
  out.reserve(root.size());
  for (const Json& item : root) out.push_back(project_from_json(item));
  return out;
}

Commit commit_from_body(std::string_view body) {
  return commit_from_json(parse_json_strict(body));
}

User user_from_body(std::string_view body) {
  return user_from_json(parse_json_strict(body));
}

}  // namespace qel::gitlab
