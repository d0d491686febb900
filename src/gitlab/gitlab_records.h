// The GitLab API answers that the metadata refresh and the project lists read: a project (with
// its namespace), a commit and the signed-in user.
// Keys are matched exactly; other keys are skipped; a wrong type, a null where none is allowed
// or a missing required key fails the whole body (JsonError naming "struct <record>").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/time.h"

namespace qel::gitlab {

// The group or user a project belongs to.
struct Namespace {
  std::optional<std::string> avatar_url;
};

// GET /api/v4/projects/{id}, and each element of a project list.
struct Project {
  std::string path;                 // empty when missing
  std::string path_with_namespace;  // empty when missing
  std::optional<std::string> description;
  std::uint64_t star_count = 0;
  bool archived = false;
  std::optional<std::string> visibility;
  bool forked = false;  // `forked_from_project` is present and not null
  std::optional<TimePoint> last_activity_at;
  std::optional<std::string> avatar_url;
  std::optional<Namespace> ns;  // the key "namespace"
};

// GET /api/v4/projects/{id}/repository/commits/{sha}
struct Commit {
  std::string title;  // empty when missing
  std::optional<std::string> author_name;
  std::optional<TimePoint> committed_date;
};

// GET /api/v4/user
struct User {
  std::string username;  // required
  std::optional<std::string> name;
  std::optional<std::string> avatar_url;
};

Project project_from_json(const Json& v);
Commit commit_from_json(const Json& v);
User user_from_json(const Json& v);

// Whole answer bodies: exactly one JSON value, blanks around it allowed.
Project project_from_body(std::string_view body);
// A project list: one JSON array of projects.
std::vector<Project> projects_from_body(std::string_view body);
Commit commit_from_body(std::string_view body);
User user_from_body(std::string_view body);

}  // namespace qel::gitlab
