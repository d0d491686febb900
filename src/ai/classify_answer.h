// Reading the classification out of a successful answer of the Messages API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json.h"
#include "core/time.h"

namespace qel {

struct Classification {
  std::string title;     // trimmed, never empty
  std::string category;  // one of AI_CATEGORIES
  std::optional<std::string> game;  // trimmed; absent when none or blank
  std::string summary;              // trimmed, may be empty
  std::vector<std::string> tags;    // at most five
  std::string model;                // the model that answered, else the one asked for
  TimePoint analyzedAt;
  std::uint64_t inputTokens = 0;
  std::uint64_t outputTokens = 0;
};

inline constexpr std::size_t kMaxTags = 5;

// The first five string items of an array in order (other items skipped, strings as they are);
// none when no array is given.
std::optional<std::vector<std::string>> json_string_list(const Json* array);
// A trimmed copy; an empty result stays a present, empty text.
std::optional<std::string> trimmed_opt(const std::optional<std::string>& text);

// The classification in a 2xx answer's body, or the text that ends the call: the reader's
// description for a body that is no JSON, the cut-off and refusal texts for those stop
// reasons, the no-usable-answer text when the answer text holds no JSON object from its first
// "{" to its last "}", the no-title text for a blank title.
Expected<Classification, std::string> read_classification(std::string_view body,
                                                          const std::string& requested_model,
                                                          TimePoint now);

}  // namespace qel
