// Looking up members of the service's answers, where a member of the wrong type counts as
// missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qel {

// The member `key` of an object; null when `object` is no object or lacks it.
inline const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member `key` when it is a string.
inline std::optional<std::string> json_string_member(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace qel
