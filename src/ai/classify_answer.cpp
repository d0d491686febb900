/*
 * Turns a response body into a Classification in two parses: first the API message, then the JSON
 * object cut out of its text blocks. The stop reason is checked in between, so a cut-off or
 * declined answer gets its own text instead of a parse failure. Once the inner object is parsed,
 * only a blank title fails the call; the other fields fall back to a default.
 */
#include "ai/classify_answer.h"

#include "ai/classify_prompt.h"
#include "ai/json_member.h"
#include "core/lang.h"
#include "core/text.h"

namespace qel {

namespace {

// A missing object or member, a negative number and a fraction all count as 0, so odd usage data
// does not fail a classification.
std::uint64_t count_member(const Json* object, std::string_view key) {
  const Json* v = object ? json_member(*object, key) : nullptr;
  if (!v) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // The sign is tested before the cast, which would turn -1 into the largest 64-bit value.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return 0;
}

// Joins the text blocks in order with nothing between them, so an object spread over two blocks
// becomes whole again. Blocks of other types are skipped.
std::string answer_text(const Json& response) {
  std::string text;
  const Json* content = json_member(response, "content");
  if (!content || !content->is_array()) return text;
  for (const auto& block : *content) {
    if (json_string_member(block, "type") != "text") continue;
    if (auto t = json_string_member(block, "text")) text += *t;
  }
  return text;
}

std::string no_usable_answer_text() {
  return tr("Claude hat keine auswertbare Antwort geliefert.",
            "Claude didn\u2019t return a usable answer.");
}

}  // namespace

std::optional<std::vector<std::string>> json_string_list(const Json* array) {
  if (!array || !array->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *array) {
    // The limit counts kept strings, not items: ["a", 1, "b"] gives a and b, and the number takes
    // no place.
    if (out.size() == kMaxTags) break;
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::string> trimmed_opt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string(trim_ws(*text));
}

Expected<Classification, std::string> read_classification(std::string_view body,
                                                          const std::string& requested_model,
                                                          TimePoint now) {
  Json response;
  try {
    response = parse_json_strict(body);
  } catch (const JsonError& e) {
    return unexpected(std::string(e.what()));
  }

  const auto stop = json_string_member(response, "stop_reason");
  // An absent stop reason equals neither text, so such an answer is read on as usual.
  if (stop == "max_tokens")
    return unexpected(tr(
        "Die Antwort war zu lang und wurde abgeschnitten \u2013 bitte einen geringeren Aufwand "
        "w\u00e4hlen.",
        "The response was too long and got cut off \u2013 please choose a lower effort."));
  if (stop == "refusal")
    return unexpected(tr("Claude hat die Analyse dieses Repositories abgelehnt.",
                         "Claude declined to analyse this repository."));

  const std::string text = answer_text(response);
  // Cutting from the first "{" to the last "}" tolerates words or a code fence around the object:
  // in `Here: {"title":"X"} ok` open is 6, close is 18 and 13 characters are parsed. The test for
  // close < open catches text such as "} {".
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return unexpected(no_usable_answer_text());
  Json answer;
  try {
    answer = parse_json_strict(std::string_view(text).substr(open, close - open + 1));
  } catch (const JsonError&) {
    return unexpected(no_usable_answer_text());
  }

  Classification c;
  // The fallback is set first and replaced only on an exact match, so "port" in lower case also
  // ends as the fallback category.
  c.category = kFallbackCategory;
  if (auto cat = json_string_member(answer, "category"))
    for (const char* known : AI_CATEGORIES)
      if (*cat == known) c.category = known;
  c.title = std::string(trim_ws(json_string_member(answer, "title").value_or("")));
  c.game = trimmed_opt(json_string_member(answer, "game"));
  // A blank game becomes absent, which leaves callers with a single way to see that there is none.
  if (c.game && c.game->empty()) c.game.reset();
  c.summary = std::string(trim_ws(json_string_member(answer, "summary").value_or("")));
  c.tags = json_string_list(json_member(answer, "tags")).value_or(std::vector<std::string>{});
  // The model is read from the API message, not from the object the model wrote; it can differ
  // from the requested one.
  c.model = json_string_member(response, "model").value_or(requested_model);
  c.analyzedAt = now;
  if (c.title.empty())
    return unexpected(tr("Claude hat keinen Titel geliefert.", "Claude didn\u2019t return a title."));
  const Json* usage = json_member(response, "usage");
  c.inputTokens = count_member(usage, "input_tokens");
  c.outputTokens = count_member(usage, "output_tokens");
  return c;
}

}  // namespace qel
