// Reading the named arguments of one command call: one reader per argument kind, with the
// rejection texts the page sees when a key is missing or holds the wrong JSON type.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qel {

// The arguments of one call as the shell hands them over: a JSON value (normally an object of
// named arguments) or a raw byte payload, which no command that reads an argument accepts.
class CommandArgs {
 public:
  CommandArgs() : value_(Json::object()) {}
  static CommandArgs from_json(Json value);
  // Text that does not parse fails every key read, with a message that repeats none of it.
  static CommandArgs from_text(std::string_view json_text);
  static CommandArgs bytes_payload();

  bool is_bytes() const { return bytes_; }
  const std::optional<std::string>& parse_error() const { return parse_error_; }
  // The value under `key` (exact, case-sensitive); nullptr when the key is absent or the
  // arguments are not an object.
  const Json* find(std::string_view key) const;

 private:
  Json value_;
  bool bytes_ = false;
  std::optional<std::string> parse_error_;
};

// A failed argument read: `what()` is the complete rejection text of the call.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failed read inside a value, before the call's frame is put around it
// (for example "invalid type: null, expected a string").
struct ArgValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The messages, also used by the tests.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view message);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string invalid_type_text(const Json& found, std::string_view expected);
std::string invalid_value_text(const Json& found, std::string_view expected);
std::string missing_field_text(std::string_view field);

// How a found JSON value is named in a message: string (never its text), boolean `true`,
// integer `5`, floating point `1.5`, null, sequence, map.
std::string describe_json_value(const Json& v);

// Value readers; they throw ArgValueError with the bare message.
std::string read_text_value(const Json& v);                 // expected "a string"
std::optional<std::string> read_opt_text_value(const Json& v);  // null gives none
bool read_flag_value(const Json& v);                        // expected "a boolean"
std::optional<bool> read_opt_flag_value(const Json& v);
std::uint32_t read_u32_value(const Json& v);                // expected "u32"

// One field of a record argument.
enum class FieldKind {
  Flag,          // true or false; required
  FlagOrFalse,   // true or false; a missing key gives false, null is rejected
  OptFlag,       // true, false or null; a missing key gives none
  U32,           // whole number 0 to 4294967295; required
  Text,          // string; required
  OptText,       // string or null; a missing key gives none
};

struct RecordField {
  const char* key;
  FieldKind kind;
};

struct RecordSpec {
  const char* name;  // named in messages as "struct <name>"
  std::vector<RecordField> fields;
};

// Reads a record given as an object (other keys ignored) or as an array of the field values in
// field order. The result is an object with every field in field order: flags and numbers as
// JSON booleans and numbers, absent optional values as null.
Json read_record_value(const Json& v, const RecordSpec& shape);

// Argument readers: each reads `key` of the call to `command` and throws ArgError with the full
// rejection text ("invalid args `key` for command `command`: message").
std::string arg_text(std::string_view command, const CommandArgs& args, std::string_view key);
std::optional<std::string> arg_opt_text(std::string_view command, const CommandArgs& args,
                                        std::string_view key);
bool arg_flag(std::string_view command, const CommandArgs& args, std::string_view key);
Json arg_record(std::string_view command, const CommandArgs& args, std::string_view key,
                const RecordSpec& shape);

}  // namespace qel
