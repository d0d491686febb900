/*
 * Turns repository records into the text of a list file, and such text back into items. Writing
 * builds one JSON object per repository; reading parses the text, finds the array of entries and
 * converts them one by one. Inside the reader a malformed part throws NotAList, which
 * read_list_file turns into an empty result, so a single bad entry makes the whole text no list.
 * Of the keys written for an entry, the reader takes url, watchOnly and paused.
 */
#include "commands/list_file.h"

#include "core/json.h"
#include "engine/repo_views.h"

namespace qel {

namespace {

// Thrown inside the reader when the text is no list file.
struct NotAList {};

bool flag(const Json& v) {
  if (!v.is_boolean()) throw NotAList{};
  return v.get<bool>();
}

// Marks a key the list reads as seen; a second one makes the text no list.
void once(bool& seen) {
  if (seen) throw NotAList{};
  seen = true;
}

ListItem read_item(const Json& v) {
  ListItem item;
  if (v.is_object()) {
    bool has_url = false, has_watch = false, has_paused = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "url") {
        once(has_url);
        if (!it.value().is_string()) throw NotAList{};
        item.url = it.value().get<std::string>();
      } else if (it.key() == "watchOnly") {
        once(has_watch);
        item.watchOnly = flag(it.value());
      } else if (it.key() == "paused") {
        once(has_paused);
        item.paused = flag(it.value());
      }
    }
    // The flags may be missing and then stay false, but an entry without a URL names nothing to
    // import.
    if (!has_url) throw NotAList{};
    return item;
  }
  if (v.is_array()) {
    // The size is tested before v[0] is read. ["u", true] gives watchOnly true and leaves paused
    // false; four elements are refused.
    if (v.empty() || v.size() > 3 || !v[0].is_string()) throw NotAList{};
    item.url = v[0].get<std::string>();
    if (v.size() > 1) item.watchOnly = flag(v[1]);
    if (v.size() > 2) item.paused = flag(v[2]);
    return item;
  }
  throw NotAList{};
}

}  // namespace

std::string list_file_default_name(TimePoint now) {
  return "qel-liste-" + format_local(now, "%Y-%m-%d") + ".json";
}

std::string list_file_text(const Hosts& hosts, const std::vector<RepoEntry>& repos,
                           TimePoint exported_at) {
  // Members are inserted in ascending byte order of their keys.
  Json list = Json::array();
  for (const RepoEntry& r : repos) {
    Json e = Json::object();
    e["branch"] = json_or_null(kept_branch(r));
    e["host"] = r.host;
    e["name"] = r.name;
    e["owner"] = r.owner;
    e["paused"] = r.paused;
    e["title"] = r.ai ? Json(r.ai->title) : Json(nullptr);
    e["url"] = repo_web_url(hosts, r);
    e["watchOnly"] = r.watchOnly;
    list.push_back(std::move(e));
  }
  Json top = Json::object();
  top["exportedAt"] = format_rfc3339_utc(exported_at);
  top["qel"] = "liste";
  top["repos"] = std::move(list);
  top["version"] = 1;
  return to_pretty(top);
}

std::optional<std::vector<ListItem>> read_list_file(std::string_view text) {
  // Keys the list does not read may stand more than once, like any other value they hold.
  Json root;
  try {
    // Repeated keys have to survive the parsing, or once() could not notice a second "repos" or
    // "url".
    root = parse_json_keeping_repeats(text);
  } catch (const JsonError&) {
    return std::nullopt;
  }
  try {
    const Json* repos = nullptr;
    if (root.is_object()) {
      bool has_repos = false;
      for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != "repos") continue;
        once(has_repos);
        repos = &it.value();
      }
      if (!repos) throw NotAList{};
    } else if (root.is_array() && root.size() == 1) {
      // The wrapped form [[...]]. For ["u"] the single element is a string, so the array test
      // below refuses it.
      repos = &root[0];
    } else {
      throw NotAList{};
    }
    if (!repos->is_array()) throw NotAList{};
    std::vector<ListItem> items;
    items.reserve(repos->size());
    for (const Json& v : *repos) items.push_back(read_item(v));
    return items;
  } catch (const NotAList&) {
    return std::nullopt;
  }
}

}  // namespace qel
