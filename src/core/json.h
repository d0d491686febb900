// JSON for the state file and the page: one strict reader and two writers.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"

namespace qel {

// Keys keep their insertion order, which is the declaration order of our records.
using Json = nlohmann::ordered_json;

// A reading error; its text is for logs and command rejections, never the state file.
struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Strict reading: the text must hold exactly one JSON value with optional blanks around it.
// A byte-order mark, a duplicate key in any object, invalid UTF-8 and trailing text all fail.
Json parse_json_strict(std::string_view text);
// The same reading, except that a key may stand more than once in an object: the object then
// holds every member in text order, so it must be read by walking its members (a lookup by key
// finds the first). For readers that skip keys they do not use.
Json parse_json_keeping_repeats(std::string_view text);

// Both writers turn bytes that are not UTF-8 into U+FFFD, so one odd byte from a server or a
// file name can never stop a save; fields where that would lose meaning (paths) check first.
// Compact form for the page: no blanks, non-ASCII as it stands.
std::string to_compact(const Json& value);
// Pretty form for the state file: two-space indent, "key": value.
std::string to_pretty(const Json& value);

// Typed reading of one value, by the record rules: strict kinds, null only where optional.
// `what` names the field in the error text.
bool json_bool(const Json& v, std::string_view what);
std::uint32_t json_u32(const Json& v, std::string_view what);
std::uint64_t json_u64(const Json& v, std::string_view what);
double json_f64(const Json& v, std::string_view what);
std::string json_text(const Json& v, std::string_view what);
TimePoint json_time(const Json& v, std::string_view what);
std::vector<std::string> json_text_list(const Json& v, std::string_view what);

std::optional<std::uint64_t> json_opt_u64(const Json& v, std::string_view what);
std::optional<double> json_opt_f64(const Json& v, std::string_view what);
std::optional<std::string> json_opt_text(const Json& v, std::string_view what);
std::optional<TimePoint> json_opt_time(const Json& v, std::string_view what);

// The object of a record; fails naming "struct <name>" when `v` is not an object.
const Json& json_object(const Json& v, std::string_view record);
// "field `key` of struct <record>": the `what` of one field in reading errors.
std::string json_field_name(std::string_view record, std::string_view key);
// The reading error of a required key that is missing from a record.
[[noreturn]] void json_missing_field(std::string_view record, std::string_view key);

// Writing helpers for optional values: absent becomes null.
Json json_or_null(const std::optional<std::string>& v);
Json json_or_null(const std::optional<std::uint64_t>& v);
Json json_or_null(const std::optional<double>& v);
Json json_time_or_null(const std::optional<TimePoint>& v);  // UTC with "Z"
Json json_f64(double v);  // a float that is not finite becomes null

}  // namespace qel
