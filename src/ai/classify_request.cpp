/*
 * Builds the JSON body of a classification and repairs it after a rejection. classify_body makes
 * the lasting body, attempt_body turns it into the text of one attempt, and apply_fix_up changes
 * the body or the fallback flag in place, so that the next attempt_body call shows the repair.
 * Object keys are sorted at every level, which gives equal bodies equal text.
 */
#include "ai/classify_request.h"

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace qel {

bool uses_fallbacks(std::string_view model) {
  return std::any_of(kFallbackModels.begin(), kFallbackModels.end(),
                     [&](const char* id) { return model == id; });
}

// Only object keys are reordered; arrays keep their order because it carries meaning.
// {"b":1,"a":[{"d":2,"c":3}]} becomes {"a":[{"c":3,"d":2}],"b":1}.
Json with_sorted_keys(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(with_sorted_keys(item));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (const auto& [key, _] : value.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());  // char_traits<char> compares as unsigned bytes
  Json out = Json::object();
  for (const auto& key : keys) out[key] = with_sorted_keys(value.at(key));
  return out;
}

Json classification_schema() {
  Json categories = Json::array();
  for (const char* c : AI_CATEGORIES) categories.push_back(c);
  Json properties = Json::object();
  properties["title"] = {{"type", "string"}};
  properties["category"] = {{"type", "string"}, {"enum", categories}};
  // `game` is also in `required`, so a project without a game has to be answered with null and not
  // by leaving the field out.
  properties["game"] = {{"anyOf", Json::array({{{"type", "string"}}, {{"type", "null"}}})}};
  properties["summary"] = {{"type", "string"}};
  // The schema sets no upper limit on the tags; json_string_list applies it when the answer is
  // read.
  properties["tags"] = {{"type", "array"}, {"items", {{"type", "string"}}}};
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = Json::array({"title", "category", "game", "summary", "tags"});
  schema["additionalProperties"] = false;
  return with_sorted_keys(schema);
}

Json classify_body(const std::string& model, const std::optional<std::string>& effort,
                   bool structured, const RepoFacts& facts) {
  Json body = Json::object();
  body["model"] = model;
  body["max_tokens"] = kClassifyMaxTokens;
  // Without a schema the system text itself has to ask for the JSON object and name its fields.
  body["system"] = structured ? system_text() : system_text() + json_only_instruction();
  body["messages"] = Json::array({{{"role", "user"}, {"content", user_text(facts)}}});
  Json output = Json::object();
  if (effort) output["effort"] = *effort;
  if (structured)
    output["format"] = {{"type", "json_schema"}, {"schema", classification_schema()}};
  if (!output.empty()) body["output_config"] = std::move(output);
  return with_sorted_keys(body);
}

std::string attempt_body(const Json& body, bool fallbacks) {
  if (!fallbacks) return to_compact(with_sorted_keys(body));
  // "fallbacks" goes into a copy and never into the lasting body, so clearing the flag is enough
  // to drop it from the next attempt.
  Json copy = body;
  copy["fallbacks"] = "default";
  return to_compact(with_sorted_keys(copy));
}

// Removes at most one thing per call, and only one that the error text names and the request still
// has. No repair can therefore happen twice, and an answer that names nothing removable gives
// FixUp::None. If effort is already gone, a text naming both effort and schema leads to the format
// repair.
FixUp apply_fix_up(Json& body, bool& fallbacks, std::string_view answer) {
  const std::string text = ascii_lower(answer);
  auto names = [&](std::string_view word) { return text.find(word) != std::string::npos; };
  if (fallbacks && names("fallback")) {
    fallbacks = false;
    return FixUp::Fallbacks;
  }
  auto output = body.find("output_config");
  if (output == body.end() || !output->is_object()) return FixUp::None;
  if (names("effort") && output->contains("effort")) {
    output->erase("effort");
    return FixUp::Effort;
  }
  if ((names("format") || names("schema")) && output->contains("format")) {
    output->erase("format");
    // With the schema gone, the instruction has to take over its task, as in a body built with
    // `structured` false.
    body["system"] = system_text() + json_only_instruction();
    return FixUp::Format;
  }
  return FixUp::None;
}

}  // namespace qel
