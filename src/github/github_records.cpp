#include "github/github_records.h"

#include "core/record_table.h"

namespace qel {

namespace {

const RecordTable<ApiPerson> kApiPerson{
    "ApiPerson", {field<&ApiPerson::name>("name"), field<&ApiPerson::date>("date")}};

std::optional<ApiPerson> api_person_from_json(const Json& v) {
  return read_record_or_null(kApiPerson, v);
}

const RecordTable<ApiCommitInner> kApiCommitInner{
    "ApiCommitInner",
    {field<&ApiCommitInner::message>("message").required(),
     nested<&ApiCommitInner::author, api_person_from_json>("author"),
     nested<&ApiCommitInner::committer, api_person_from_json>("committer")}};

ApiCommitInner api_commit_inner_from_json(const Json& v) { return read_record(kApiCommitInner, v); }

const RecordTable<ApiCommit> kApiCommit{
    "ApiCommit",
    {nested<&ApiCommit::commit, api_commit_inner_from_json>("commit").required()}};

const RecordTable<ApiRepo> kApiRepo{"ApiRepo",
                                    {field<&ApiRepo::description>("description"),
                                     field<&ApiRepo::stargazers_count>("stargazers_count"),
                                     field<&ApiRepo::language>("language"),
                                     field<&ApiRepo::archived>("archived"),
                                     field<&ApiRepo::is_private>("private")}};

}  // namespace

ApiRepo api_repo_from_json(const Json& v) { return read_record(kApiRepo, v); }

ApiCommit api_commit_from_json(const Json& v) { return read_record(kApiCommit, v); }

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
