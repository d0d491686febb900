#include "github/github_records.h"

namespace qel {

namespace {

std::optional<ApiPerson> api_person_from_json(const Json& v) {
  constexpr std::string_view rec = "ApiPerson";
  if (v.is_null()) return std::nullopt;
  const Json& obj = json_object(v, rec);
  ApiPerson p;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    if (key == "name")
      p.name = json_opt_text(it.value(), json_field_name(rec, key));
    else if (key == "date")
      p.date = json_opt_time(it.value(), json_field_name(rec, key));
  }
  return p;
}

ApiCommitInner api_commit_inner_from_json(const Json& v) {
  constexpr std::string_view rec = "ApiCommitInner";
  const Json& obj = json_object(v, rec);
  ApiCommitInner c;
  bool has_message = false;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    if (key == "message") {
      c.message = json_text(it.value(), json_field_name(rec, key));
      has_message = true;
    } else if (key == "author") {
      c.author = api_person_from_json(it.value());
    } else if (key == "committer") {
      c.committer = api_person_from_json(it.value());
    }
  }
  if (!has_message) json_missing_field(rec, "message");
  return c;
}

}  // namespace

ApiRepo api_repo_from_json(const Json& v) {
  constexpr std::string_view rec = "ApiRepo";
  const Json& obj = json_object(v, rec);
  ApiRepo r;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "description")
      r.description = json_opt_text(val, what);
    else if (key == "stargazers_count")
      r.stargazers_count = json_opt_u64(val, what);
    else if (key == "language")
      r.language = json_opt_text(val, what);
    else if (key == "archived")
      r.archived = json_bool(val, what);
    else if (key == "private")
      r.is_private = json_bool(val, what);
  }
  return r;
}

ApiCommit api_commit_from_json(const Json& v) {
  constexpr std::string_view rec = "ApiCommit";
  const Json& obj = json_object(v, rec);
  std::optional<ApiCommitInner> inner;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == "commit") inner = api_commit_inner_from_json(it.value());
  }
  if (!inner) json_missing_field(rec, "commit");
  return ApiCommit{std::move(*inner)};
}

ApiUser api_user_from_json(const Json& v) {
  constexpr std::string_view rec = "ApiUser";
  const Json& obj = json_object(v, rec);
  ApiUser u;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "login")
      u.login = json_text(val, what);
    else if (key == "name")
      u.name = json_opt_text(val, what);
    else if (key == "avatar_url")
      u.avatar_url = json_opt_text(val, what);
  }
  return u;
}

ApiRepo api_repo_from_body(std::string_view body) {
  return api_repo_from_json(parse_json_strict(body));
}

ApiCommit api_commit_from_body(std::string_view body) {
  return api_commit_from_json(parse_json_strict(body));
}

ApiUser api_user_from_body(std::string_view body) {
  return api_user_from_json(parse_json_strict(body));
}

}  // namespace qel
