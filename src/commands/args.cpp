/*
 * Checks and converts the JSON arguments of one call and words the rejection when that fails. An
 * argument reader first looks up its key, which rejects byte payloads, unparsed text and, for
 * required kinds, absent keys; then a value reader checks the type. Value readers throw
 * ArgValueError with a bare message, and `framed` turns it into an ArgError that names key and
 * command. Record fields go through the same value readers, so a wrong type is worded alike inside
 * and outside a record.
 */
#include "commands/args.h"

#include <cstdio>
#include <limits>

#include "core/text.h"

namespace qel {

CommandArgs CommandArgs::from_json(Json value) {
  CommandArgs a;
  a.value_ = std::move(value);
  return a;
}

CommandArgs CommandArgs::from_text(std::string_view json_text) {
  CommandArgs a;
  // The failure is stored instead of thrown, so it surfaces at the first key read; a call that
  // reads no key never meets it.
  try {
    a.value_ = parse_json_strict(json_text);
  } catch (const std::exception&) {
    // The reader's own message quotes what it last read, which may be a token.
    a.value_ = Json::object();
    a.parse_error_ = "the arguments are not valid JSON";
  }
  return a;
}

CommandArgs CommandArgs::bytes_payload() {
  CommandArgs a;
  a.bytes_ = true;
  return a;
}

// The pointer leads into `value_` and is good only while this object lives unchanged. A key that
// holds JSON null gives a pointer to that null, which keeps it apart from an absent key.
const Json* CommandArgs::find(std::string_view key) const {
  if (bytes_ || !value_.is_object()) return nullptr;
  auto it = value_.find(std::string(key));
  if (it == value_.end()) return nullptr;
  return &*it;
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view message) {
  return fill("invalid args `{}` for command `{}`: {}", {key, command, message});
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fill("command {} missing required key {}", {command, key});
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fill("command {} expected a value for key {} but the IPC call used a bytes payload",
              {command, key});
}

std::string invalid_type_text(const Json& found, std::string_view expected) {
  return fill("invalid type: {}, expected {}", {describe_json_value(found), expected});
}

std::string invalid_value_text(const Json& found, std::string_view expected) {
  return fill("invalid value: {}, expected {}", {describe_json_value(found), expected});
}

std::string missing_field_text(std::string_view field) {
  return fill("missing field `{}`", {field});
}

namespace {

// Shortest form that reads back as the same number, always with a decimal point or an exponent;
// exponents without "+" or leading zeros ("1e20", "1e-7").
std::string float_text(double d) {
  std::string s = Json(d).dump();
  // Splits at the exponent to drop its padding: "1e+20" becomes "1" and "+20" and is joined as
  // "1e20", while "1e-07" gives "1e-7". A text without an exponent, such as "1.5", is returned as
  // it is.
  std::size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "e" + (neg ? "-" : "") + exp;
}

}  // namespace

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    // A text is never repeated: arguments carry tokens.
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown value";
  }
}

std::string read_text_value(const Json& v) {
  if (!v.is_string()) throw ArgValueError(invalid_type_text(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> read_opt_text_value(const Json& v) {
  // Null has to be tested first, since read_text_value rejects it as a wrong type.
  if (v.is_null()) return std::nullopt;
  return read_text_value(v);
}

bool read_flag_value(const Json& v) {
  if (!v.is_boolean()) throw ArgValueError(invalid_type_text(v, "a boolean"));
  return v.get<bool>();
}

std::optional<bool> read_opt_flag_value(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return read_flag_value(v);
}

std::uint32_t read_u32_value(const Json& v) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // is_number_integer is also true for unsigned numbers, so this test comes first and the signed
  // branch sees only signed storage. 4294967295 passes and 4294967296 is an invalid value.
  if (v.is_number_unsigned()) {
    std::uint64_t n = v.get<std::uint64_t>();
    if (n > kMax) throw ArgValueError(invalid_value_text(v, "u32"));
    return static_cast<std::uint32_t>(n);
  }
  if (v.is_number_integer()) {
    std::int64_t n = v.get<std::int64_t>();
    // A negative number has the right type but the wrong range: -1 gives "invalid value: integer
    // `-1`, expected u32". A float such as 1.0 matches neither branch and is reported as an
    // invalid type.
    if (n < 0 || static_cast<std::uint64_t>(n) > kMax) {
      throw ArgValueError(invalid_value_text(v, "u32"));
    }
    return static_cast<std::uint32_t>(n);
  }
  throw ArgValueError(invalid_type_text(v, "u32"));
}

namespace {

bool field_optional(FieldKind k) {
  return k == FieldKind::FlagOrFalse || k == FieldKind::OptFlag || k == FieldKind::OptText;
}

// The field's value in normal form; throws ArgValueError for a value of the wrong type.
Json read_field(const Json& v, FieldKind kind) {
  // Only present values come here. FlagOrFalse shares the strict flag reader, so its leniency
  // covers a missing key and not a null.
  switch (kind) {
    case FieldKind::Flag:
    case FieldKind::FlagOrFalse: return read_flag_value(v);
    case FieldKind::OptFlag: {
      auto f = read_opt_flag_value(v);
      return f ? Json(*f) : Json(nullptr);
    }
    case FieldKind::U32: return read_u32_value(v);
    case FieldKind::Text: return read_text_value(v);
    case FieldKind::OptText: return json_or_null(read_opt_text_value(v));
  }
  return nullptr;
}

Json missing_field_value(const RecordField& f) {
  // Has to come before the field_optional test, which is also true for this kind and would give
  // null instead of false.
  if (f.kind == FieldKind::FlagOrFalse) return false;
  if (field_optional(f.kind)) return nullptr;
  throw ArgValueError(missing_field_text(f.key));
}

}  // namespace

// An object may leave out optional fields, but an array must have exactly one element per field,
// because position is all that tells its values apart.
Json read_record_value(const Json& v, const RecordSpec& shape) {
  const std::string expected = std::string("struct ") + shape.name;
  Json out = Json::object();
  if (v.is_object()) {
    // Values of the wrong type are found first, then the first missing key, both in field order.
    for (const auto& f : shape.fields) {
      auto it = v.find(f.key);
      if (it != v.end()) out[f.key] = read_field(*it, f.kind);
    }
    for (const auto& f : shape.fields) {
      // Throws at the first required field that is absent, so one missing key is reported even
      // when several are.
      if (!out.contains(f.key)) out[f.key] = missing_field_value(f);
    }
    // The two passes add keys as they come: with optional fields a and b of which only b was sent,
    // `out` receives b and then a. Copying by the shape restores a, b.
    Json ordered = Json::object();
    for (const auto& f : shape.fields) ordered[f.key] = out[f.key];
    return ordered;
  }
  if (v.is_array()) {
    const std::size_t n = shape.fields.size();
    // Reads as many elements as both sides have before the length is judged, so a wrong type wins
    // over a wrong length. For the three flags of ImportOptions, [true, 1] is rejected for the
    // integer, not for its length of 2.
    for (std::size_t i = 0; i < n && i < v.size(); ++i) {
      out[shape.fields[i].key] = read_field(v[i], shape.fields[i].kind);
    }
    // Missing trailing elements are not filled in, even for optional fields: [true, false] for
    // ImportOptions gives "invalid length 2, expected struct ImportOptions with 3 elements".
    if (v.size() < n) {
      throw ArgValueError(fill("invalid length {}, expected {} with {} elements",
                               {std::to_string(v.size()), expected, std::to_string(n)}));
    }
    if (v.size() > n) {
      throw ArgValueError(fill("invalid length {}, expected fewer elements in array",
                               {std::to_string(v.size())}));
    }
    return out;
  }
  throw ArgValueError(invalid_type_text(v, expected));
}

namespace {

// The value under `key`, or nullptr when the key is absent; a byte payload or unreadable
// arguments fail here whatever the kind.
const Json* lookup(std::string_view command, const CommandArgs& args, std::string_view key) {
  if (args.is_bytes()) {
    throw ArgError(invalid_args_text(key, command, bytes_payload_text(command, key)));
  }
  if (args.parse_error()) throw ArgError(invalid_args_text(key, command, *args.parse_error()));
  // Arguments that are valid JSON but no object also give nullptr here, so they count as an absent
  // key.
  return args.find(key);
}

// The reference leads into `args`, which must outlive it. A null under the key counts as present
// and is left to the value reader to accept or reject.
const Json& required(std::string_view command, const CommandArgs& args, std::string_view key) {
  const Json* v = lookup(command, args, key);
  if (!v) throw ArgError(invalid_args_text(key, command, missing_key_text(command, key)));
  return *v;
}

// The read is passed as a callable so that it runs inside the try. Only ArgValueError is reworded;
// other exceptions pass through unchanged.
template <class F>
auto framed(std::string_view command, std::string_view key, F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const ArgValueError& e) {
    throw ArgError(invalid_args_text(key, command, e.what()));
  }
}

}  // namespace

std::string arg_text(std::string_view command, const CommandArgs& args, std::string_view key) {
  // Stays outside `framed` because it already throws a complete ArgError.
  const Json& v = required(command, args, key);
  return framed(command, key, [&] { return read_text_value(v); });
}

std::optional<std::string> arg_opt_text(std::string_view command, const CommandArgs& args,
                                        std::string_view key) {
  const Json* v = lookup(command, args, key);
  // An absent key and a null both end as none, so the caller cannot tell them apart.
  if (!v) return std::nullopt;
  return framed(command, key, [&] { return read_opt_text_value(*v); });
}

bool arg_flag(std::string_view command, const CommandArgs& args, std::string_view key) {
  const Json& v = required(command, args, key);
  return framed(command, key, [&] { return read_flag_value(v); });
}

Json arg_record(std::string_view command, const CommandArgs& args, std::string_view key,
                const RecordSpec& shape) {
  const Json& v = required(command, args, key);
  return framed(command, key, [&] { return read_record_value(v, shape); });
}

}  // namespace qel
