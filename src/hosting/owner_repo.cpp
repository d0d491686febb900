#include "hosting/owner_repo.h"

#include "core/record_table.h"

namespace qel {

namespace {

// The page's keys, in the page's order, with the services' spellings beside them. A field given
// in both its spellings is refused (the parser refuses a key given twice); errors name the key
// as it was written.
const RecordTable<OwnerRepo> kOwnerRepo{
    "OwnerRepo",
    {field<&OwnerRepo::name>("name").required(),
     field<&OwnerRepo::fullName>("fullName").or_key("full_name"),
     field<&OwnerRepo::isPrivate>("private"), field<&OwnerRepo::description>("description"),
     field<&OwnerRepo::stars>("stars").or_key("stargazers_count").required(),
     field<&OwnerRepo::fork>("fork"), field<&OwnerRepo::archived>("archived"),
     field<&OwnerRepo::language>("language"),
     field<&OwnerRepo::pushedAt>("pushedAt").or_key("pushed_at")},
    true};

}  // namespace

std::vector<OwnerRepo> read_owner_repos(std::string_view body) {
  const Json root = parse_json_strict(body);
  if (!root.is_array()) throw JsonError("invalid type: expected a sequence of struct OwnerRepo");
  std::vector<OwnerRepo> out;
  out.reserve(root.size());
  for (const Json& item : root) out.push_back(read_record(kOwnerRepo, item));
  return out;
}

Json owner_repo_to_json(const OwnerRepo& r) {
  return json_document([&](JsonWriter& w) { write_record(w, kOwnerRepo, r); });
}

std::string owner_repos_json(const std::vector<OwnerRepo>& repos) {
  return compact_text([&](JsonWriter& w) {
    w.begin_array();
    for (const auto& r : repos) write_record(w, kOwnerRepo, r);
    w.end_array();
  });
}

}  // namespace qel
