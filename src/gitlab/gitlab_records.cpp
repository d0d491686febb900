/*
 * Turns GitLab answer bodies into records. The tables pair JSON keys with struct members; a body
 * is parsed strictly, then read through the table of its type. A project list applies the
 * single-project reader to each array element. Errors leave as exceptions, so no half-filled
 * record is returned.
 */
#include "gitlab/gitlab_records.h"

#include "core/record_table.h"

namespace qel::gitlab {

namespace {

const RecordTable<Namespace> kNamespace{"Namespace",
                                        {field<&Namespace::avatar_url>("avatar_url")}};

// A null namespace becomes an empty optional rather than an error.
std::optional<Namespace> namespace_from_json(const Json& v) {
  return read_record_or_null(kNamespace, v);
}

// The fork entry has its own setter: an object under its key sets forked to true and null sets it
// to false, without reading the object's content. A missing key leaves the default false.
const RecordTable<Project> kProject{
    "Project",
    {field<&Project::path>("path"), field<&Project::path_with_namespace>("path_with_namespace"),
     field<&Project::description>("description"), field<&Project::star_count>("star_count"),
     field<&Project::archived>("archived"), field<&Project::visibility>("visibility"),
     // Only whether the project is a fork is kept.
     {"forked_from_project", FieldValue::Record,
      [](Project& p, const Json& v, std::string_view) { p.forked = !v.is_null(); }, nullptr},
     field<&Project::last_activity_at>("last_activity_at"),
     field<&Project::avatar_url>("avatar_url"),
     nested<&Project::ns, namespace_from_json>("namespace")}};

const RecordTable<Commit> kCommit{"Commit",
                                  {field<&Commit::title>("title"),
                                   field<&Commit::author_name>("author_name"),
                                   field<&Commit::committed_date>("committed_date")}};

// A user without a username fails the body; name and avatar may be absent.
const RecordTable<User> kUser{"User",
                              {field<&User::username>("username").required(),
                               field<&User::name>("name"), field<&User::avatar_url>("avatar_url")}};

}  // namespace

Project project_from_json(const Json& v) { return read_record(kProject, v); }

Commit commit_from_json(const Json& v) { return read_record(kCommit, v); }

User user_from_json(const Json& v) { return read_record(kUser, v); }

Project project_from_body(std::string_view body) {
  return project_from_json(parse_json_strict(body));
}

std::vector<Project> projects_from_body(std::string_view body) {
  const Json root = parse_json_strict(body);
  // Rejects a lone object before the loop, which would otherwise walk over its member values as if
  // they were projects.
  if (!root.is_array()) throw JsonError("invalid type: expected a sequence of struct Project");
  std::vector<Project> out;
  out.reserve(root.size());
  // One malformed project throws and so fails the whole page.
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
