// The GitHub API answers that the metadata refresh reads (a repository and a commit) and the
// account behind a token.
// Keys are matched exactly; other keys are skipped; a wrong type, a null where none is allowed
// or a missing required key fails the whole body (JsonError naming "struct <record>").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/time.h"

namespace qel {

// GET /repos/{owner}/{name}
struct ApiRepo {
  std::optional<std::string> description;
  std::optional<std::uint64_t> stargazers_count;
  std::optional<std::string> language;
  bool archived = false;
  bool is_private = false;  // the key "private"
};

// The author or committer of a commit.
struct ApiPerson {
  std::optional<std::string> name;
  std::optional<TimePoint> date;
};

struct ApiCommitInner {
  std::string message;
  std::optional<ApiPerson> author;
  std::optional<ApiPerson> committer;
};

// GET /repos/{owner}/{name}/commits/{sha}
struct ApiCommit {
  ApiCommitInner commit;
};

// GET /user
struct ApiUser {
  std::string login;
  std::optional<std::string> name;
  std::optional<std::string> avatar_url;
};

ApiRepo api_repo_from_json(const Json& v);
ApiCommit api_commit_from_json(const Json& v);
ApiUser api_user_from_json(const Json& v);

// A whole answer body: exactly one JSON value, blanks around it allowed.
ApiRepo api_repo_from_body(std::string_view body);
ApiCommit api_commit_from_body(std::string_view body);
ApiUser api_user_from_body(std::string_view body);

}  // namespace qel
