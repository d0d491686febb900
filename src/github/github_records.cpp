/*
 * Turns GitHub answer bodies into records. The tables bind JSON keys to struct members; a body is
 * parsed strictly and the value is then read through the table of its type. A commit descends
 * through nested tables, from the outer record to the inner commit to its persons. Errors leave as
 * exceptions.
 */
#include "github/github_records.h"

#include "core/record_table.h"

namespace qel {

namespace {

const RecordTable<ApiPerson> kApiPerson{
    "ApiPerson", {field<&ApiPerson::name>("name"), field<&ApiPerson::date>("date")}};

// A null author or committer gives an empty optional instead of failing the body.
std::optional<ApiPerson> api_person_from_json(const Json& v) {
  return read_record_or_null(kApiPerson, v);
}

// Only the message is required, so code that reads this record must test author and committer
// before use.
const RecordTable<ApiCommitInner> kApiCommitInner{
    "ApiCommitInner",
    {field<&ApiCommitInner::message>("message").required(),
     nested<&ApiCommitInner::author, api_person_from_json>("author"),
     nested<&ApiCommitInner::committer, api_person_from_json>("committer")}};

ApiCommitInner api_commit_inner_from_json(const Json& v) { return read_record(kApiCommitInner, v); }

const RecordTable<ApiCommit> kApiCommit{
    "ApiCommit",
    {nested<&ApiCommit::commit, api_commit_inner_from_json>("commit").required()}};

// None of these keys is required; an absent one leaves the member's default, such as false for
// archived. The member for "private" needs another name because that word is a C++ keyword.
const RecordTable<ApiRepo> kApiRepo{"ApiRepo",
                                    {field<&ApiRepo::description>("description"),
                                     field<&ApiRepo::stargazers_count>("stargazers_count"),
                                     field<&ApiRepo::language>("language"),
                                     field<&ApiRepo::archived>("archived"),
                                     field<&ApiRepo::is_private>("private")}};

const RecordTable<ApiUser> kApiUser{"ApiUser",
                                    {field<&ApiUser::login>("login"), field<&ApiUser::name>("name"),
                                     field<&ApiUser::avatar_url>("avatar_url")}};

}  // namespace

ApiRepo api_repo_from_json(const Json& v) { return read_record(kApiRepo, v); }

ApiCommit api_commit_from_json(const Json& v) { return read_record(kApiCommit, v); }

ApiUser api_user_from_json(const Json& v) { return read_record(kApiUser, v); }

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
