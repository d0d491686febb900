#include "core/json.h"

#include <cmath>
#include <functional>
#include <limits>
#include <unordered_set>

namespace qel {

namespace {

// The members of an object as the vector they are kept in (the map's own lookups and inserts
// search it from the front, at a cost of the object's size each).
using Members = Json::object_t::Container;

// The keys of one open object, found by hash once it has more than a few, so that a key that
// stands twice is caught in time linear in the object's size.
class KeyIndex {
 public:
  explicit KeyIndex(const Members& members)
      : members_(&members), set_(0, Hash{&members}, Same{&members}) {}

  // False when the last member's key stands earlier in the object too.
  bool last_is_new() {
    const std::size_t last = members_->size() - 1;
    if (last < kLinear) {
      const std::string& key = (*members_)[last].first;
      for (std::size_t i = 0; i < last; ++i) {
        if ((*members_)[i].first == key) return false;
      }
      return true;
    }
    if (set_.empty()) {
      for (std::size_t i = 0; i < last; ++i) set_.insert(i);
    }
    return set_.insert(last).second;
  }

 private:
  static constexpr std::size_t kLinear = 16;
  struct Hash {
    const Members* members;
    std::size_t operator()(std::size_t i) const {
      return std::hash<std::string_view>{}((*members)[i].first);
    }
  };
  struct Same {
    const Members* members;
    bool operator()(std::size_t a, std::size_t b) const {
      return (*members)[a].first == (*members)[b].first;
    }
  };
  const Members* members_;
  std::unordered_set<std::size_t, Hash, Same> set_;
};

// Builds the value while it is read; a key that stands twice in one object fails the read
// unless repeats are kept, in which case the object holds every member in text order.
class StrictSax {
 public:
  StrictSax(Json& root, bool keep_repeats) : root_(root), keep_repeats_(keep_repeats) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON text"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& k) {
    Frame& f = stack_.back();
    Members& members = f.node->get_ref<Json::object_t&>();
    members.emplace_back(std::move(k), nullptr);
    if (keep_repeats_) return true;
    if (!f.keys) f.keys.emplace(members);
    if (!f.keys->last_is_new()) return fail("duplicate key \"" + members.back().first + "\"");
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(ex.what());
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* node;
    std::optional<KeyIndex> keys;  // objects only, made on the first key
  };

  bool fail(std::string msg) {
    if (error_.empty()) error_ = std::move(msg);
    return false;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    stack_.push_back(Frame{place(std::move(v)), std::nullopt});
    return true;
  }
  // Where the value goes: the root, the end of the open array, or the member just keyed.
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back().node;
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    Json& slot = static_cast<Members&>(top.get_ref<Json::object_t&>()).back().second;
    slot = std::move(v);
    return &slot;
  }

  Json& root_;
  bool keep_repeats_;
  std::vector<Frame> stack_;
  std::string error_;
};

Json parse_json(std::string_view text, bool keep_repeats) {
  // The library skips a byte-order mark on its own; a BOM is not JSON text to us.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    throw JsonError("byte-order mark before JSON text");
  }
  Json root;
  StrictSax sax(root, keep_repeats);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true);
  } catch (const nlohmann::json::exception& ex) {
    throw JsonError(ex.what());
  }
  if (!ok) throw JsonError(sax.error().empty() ? "invalid JSON" : sax.error());
  return root;
}

[[noreturn]] void type_error(std::string_view what, std::string_view expected) {
  throw JsonError("invalid type for " + std::string(what) + ", expected " + std::string(expected));
}

}  // namespace

Json parse_json_strict(std::string_view text) { return parse_json(text, false); }

Json parse_json_keeping_repeats(std::string_view text) { return parse_json(text, true); }

std::string to_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

bool json_bool(const Json& v, std::string_view what) {
  if (!v.is_boolean()) type_error(what, "a boolean");
  return v.get<bool>();
}

std::uint64_t json_u64(const Json& v, std::string_view what) {
  // Only an integer without sign, fraction or exponent reads as an unsigned value.
  if (!v.is_number_unsigned()) type_error(what, "an unsigned integer");
  return v.get<std::uint64_t>();
}

std::uint32_t json_u32(const Json& v, std::string_view what) {
  std::uint64_t n = json_u64(v, what);
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    throw JsonError("invalid value for " + std::string(what) + ", expected u32");
  }
  return static_cast<std::uint32_t>(n);
}

double json_f64(const Json& v, std::string_view what) {
  if (!v.is_number()) type_error(what, "a number");
  return v.get<double>();
}

std::string json_text(const Json& v, std::string_view what) {
  if (!v.is_string()) type_error(what, "a string");
  return v.get<std::string>();
}

TimePoint json_time(const Json& v, std::string_view what) {
  std::string s = json_text(v, what);
  auto t = parse_rfc3339(s);
  if (!t) throw JsonError("invalid date-time for " + std::string(what) + ": " + s);
  return *t;
}

std::vector<std::string> json_text_list(const Json& v, std::string_view what) {
  if (!v.is_array()) type_error(what, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(json_text(e, what));
  return out;
}

std::optional<std::uint64_t> json_opt_u64(const Json& v, std::string_view what) {
  if (v.is_null()) return std::nullopt;
  return json_u64(v, what);
}
std::optional<double> json_opt_f64(const Json& v, std::string_view what) {
  if (v.is_null()) return std::nullopt;
  return json_f64(v, what);
}
std::optional<std::string> json_opt_text(const Json& v, std::string_view what) {
  if (v.is_null()) return std::nullopt;
  return json_text(v, what);
}
std::optional<TimePoint> json_opt_time(const Json& v, std::string_view what) {
  if (v.is_null()) return std::nullopt;
  return json_time(v, what);
}

const Json& json_object(const Json& v, std::string_view record) {
  if (!v.is_object()) type_error("struct " + std::string(record), "an object");
  return v;
}

std::string json_field_name(std::string_view record, std::string_view key) {
  std::string out = "field `";
  out += key;
  out += "` of struct ";
  out += record;
  return out;
}

void json_missing_field(std::string_view record, std::string_view key) {
  throw JsonError("missing field `" + std::string(key) + "` in struct " + std::string(record));
}

Json json_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json json_or_null(const std::optional<std::uint64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json json_or_null(const std::optional<double>& v) { return v ? json_f64(*v) : Json(nullptr); }
Json json_time_or_null(const std::optional<TimePoint>& v) {
  return v ? Json(format_rfc3339_utc(*v)) : Json(nullptr);
}
Json json_f64(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace qel
