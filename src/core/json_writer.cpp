/*
 * Turns a sequence of calls into JSON, either appended to `out_` or built as a tree under `root_`,
 * as `form_` decides in each call. A stack of levels tracks the open containers: opening pushes
 * one, closing pops it. In the text forms a value first passes `before_value` for its separator;
 * in Document form `place` finds its slot. Closing a container and writing a key read the top
 * level without a check, so begin and end calls must pair up, and inside an object each value
 * needs its key first.
 */
#include "core/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qel {

namespace {

// The length of the well-formed UTF-8 sequence that starts at s[i], or 0 (as the serializer's
// own decoder judges: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    // The bounds test comes first, so a sequence cut off by the end of the text fails without
    // reading past it.
    return k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  const unsigned c = b(i);
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  // The narrowed second bytes carry the rules: E0 9F BF would spell U+07FF, which fits in two
  // bytes, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000.
  if (c == 0xE0) return cont(i + 1, 0xA0) && cont(i + 2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(i + 1) && cont(i + 2) ? 3 : 0;
  if (c == 0xED) return cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;
  if (c == 0xF0) return cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c == 0xF4) return cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  return 0;
}

// Bytes that stand for themselves inside a JSON text and start no longer sequence.
constexpr auto kPlain = [] {
  // Bytes from 0x80 up stay false, which sends them to the UTF-8 check in `write_string`.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// True when none of the 8 bytes at `p` needs more than a copy: no control character, quote,
// backslash or byte above 0x7F. (A byte below n is found by the borrow of subtracting n, a byte
// equal to c by the borrow of subtracting 1 from it xor c; only the whole word's answer counts.)
bool plain_word(const char* p) {
  std::uint64_t x;
  // `p` may have any alignment, so the word is copied rather than read through a cast pointer.
  std::memcpy(&x, p, sizeof x);
  constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
  const auto zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & high; };
  // 0x1F minus 0x20 wraps to 0xFF and sets the high bit, while 0x20 gives 0. A borrow can wrongly
  // mark the byte above it, but only when a lower byte was rightly marked, so a zero result is
  // exact.
  const std::uint64_t below_space = (x - ones * 0x20) & ~x & high;
  const std::uint64_t quote = zero_byte(x ^ (ones * '"')), backslash = zero_byte(x ^ (ones * '\\'));
  return ((x & high) | below_space | quote | backslash) == 0;
}

// The escape of one ASCII byte, or null when it stands for itself.
const char* ascii_escape(unsigned char c, char (&buf)[7]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  if (c > 0x1F) return nullptr;
  static constexpr char kHex[] = "0123456789abcdef";
  buf[0] = '\\'; buf[1] = 'u'; buf[2] = '0'; buf[3] = '0';
  buf[4] = kHex[c >> 4]; buf[5] = kHex[c & 0xF]; buf[6] = '\0';
  return buf;
}

}  // namespace

JsonWriter::JsonWriter(Form form) : form_(form) {}

void JsonWriter::newline_indent(std::size_t depth) {
  out_ += '\n';
  // With a base depth of 1 and one level of its own, a writer indents by 2 * (1 + 1) = 4 spaces.
  out_.append(2 * (base_depth_ + depth), ' ');
}

void JsonWriter::before_value() {
  // The key has already written the comma and indent, so its value follows directly and uses up
  // the flag.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& top = levels_.back();
  if (!top.empty) out_ += ',';
  if (form_ == Form::Pretty) newline_indent(levels_.size());
  top.empty = false;
}

Json& JsonWriter::place(Json v) {
  if (levels_.empty()) {
    root_ = std::move(v);
    return root_;
  }
  Level& top = levels_.back();
  if (top.object) {
    // A name used twice in one object overwrites the earlier value here, whereas the text forms
    // write both members.
    Json& slot = (*top.doc)[pending_key_];
    slot = std::move(v);
    return slot;
  }
  top.doc->push_back(std::move(v));
  return top.doc->back();
}

JsonWriter& JsonWriter::open(bool object) {
  if (form_ == Form::Document) {
    Json& slot = place(object ? Json::object() : Json::array());
    // The slot's address stays good while this level is open, because the parent container gets no
    // further elements until it closes.
    levels_.push_back({object, true, &slot});
    return *this;
  }
  before_value();
  out_ += object ? '{' : '[';
  levels_.push_back({object, true, nullptr});
  return *this;
}

JsonWriter& JsonWriter::close() {
  // A copy, since the pop destroys the original. The indent below then uses the outer depth, and
  // an empty container gets no line break: {} or [].
  const Level level = levels_.back();
  levels_.pop_back();
  if (form_ == Form::Document) return *this;
  if (!level.empty && form_ == Form::Pretty) newline_indent(levels_.size());
  out_ += level.object ? '}' : ']';
  return *this;
}

JsonWriter& JsonWriter::begin_object() { return open(true); }
JsonWriter& JsonWriter::begin_array() { return open(false); }
JsonWriter& JsonWriter::end_object() { return close(); }
JsonWriter& JsonWriter::end_array() { return close(); }

JsonWriter& JsonWriter::key(std::string_view name) {
  if (form_ == Form::Document) {
    // Nothing is stored until the value arrives; `place` then uses the name.
    pending_key_.assign(name);
    return *this;
  }
  Level& top = levels_.back();
  if (!top.empty) out_ += ',';
  if (form_ == Form::Pretty) newline_indent(levels_.size());
  top.empty = false;
  write_string(name);
  out_ += form_ == Form::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  if (form_ == Form::Document) {
    place(nullptr);
    return *this;
  }
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(bool v) {
  if (form_ == Form::Document) {
    place(v);
    return *this;
  }
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}

template <class T>
JsonWriter& JsonWriter::integer(T v) {
  if (form_ == Form::Document) {
    place(v);
    return *this;
  }
  before_value();
  // The longest values, such as -9223372036854775808, take 20 characters, so the conversion cannot
  // run out of room. It writes no terminator, hence the end pointer.
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  return *this;
}

JsonWriter& JsonWriter::signed_number(std::int64_t v) { return integer(v); }
JsonWriter& JsonWriter::unsigned_number(std::uint64_t v) { return integer(v); }

JsonWriter& JsonWriter::value(double v) {
  // Tested before the forms part ways, so a document also holds null instead of NaN or infinity.
  if (!std::isfinite(v)) return null();
  if (form_ == Form::Document) {
    place(v);
    return *this;
  }
  before_value();
  out_ += Json(v).dump();  // the serializer's own shortest form ("1120.0", "0.1")
  return *this;
}

// Copies unescaped stretches in one go: for a"b the quote at index 1 flushes a, appends the escape
// and moves `plain` to 2, and the final append adds b.
void JsonWriter::write_string(std::string_view s) {
  const std::size_t start = out_.size();
  out_ += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  char buf[7];
  for (std::size_t i = 0; i < s.size();) {
    // A word with any special byte, or a tail under 8 bytes, falls through to the single-byte
    // steps.
    if (i + 8 <= s.size() && plain_word(s.data() + i)) {
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (kPlain[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (const char* esc = ascii_escape(c, buf)) {
        out_.append(s.data() + plain, i - plain);
        out_ += esc;
        plain = i + 1;
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) {
      // Bytes that are not UTF-8: the serializer's own replacement rules, for the whole text.
      out_.resize(start);
      // The dump brings its own quotes, so the output was cut back to before the opening one and
      // no closing one is added.
      out_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    i += n;
  }
  out_.append(s.data() + plain, s.size() - plain);
  out_ += '"';
}

JsonWriter& JsonWriter::value(std::string_view v) {
  if (form_ == Form::Document) {
    place(std::string(v));
    return *this;
  }
  before_value();
  write_string(v);
  return *this;
}

JsonWriter& JsonWriter::value(const std::optional<std::string>& v) {
  return v ? value(std::string_view(*v)) : null();
}

JsonWriter& JsonWriter::value(const std::optional<std::uint64_t>& v) {
  return v ? unsigned_number(*v) : null();
}

JsonWriter& JsonWriter::value(const std::optional<double>& v) { return v ? value(*v) : null(); }

JsonWriter& JsonWriter::value(const std::vector<std::string>& v) {
  begin_array();
  for (const auto& item : v) value(std::string_view(item));
  return end_array();
}

JsonWriter& JsonWriter::value(const Json& v) {
  if (form_ == Form::Document) {
    place(v);
    return *this;
  }
  // Walked piece by piece, because a nested value must take its indent from the levels already
  // open here.
  switch (v.type()) {
    case Json::value_t::null:
      return null();
    case Json::value_t::boolean:
      return value(v.get<bool>());
    case Json::value_t::number_integer:
      return signed_number(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return unsigned_number(v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return value(v.get<double>());
    case Json::value_t::string:
      return value(std::string_view(v.get_ref<const std::string&>()));
    case Json::value_t::array:
      begin_array();
      for (const Json& item : v) value(item);
      return end_array();
    case Json::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      return end_object();
    default:
      before_value();
      out_ += v.dump(-1, ' ', false, Json::error_handler_t::replace);
      return *this;
  }
}

JsonWriter JsonWriter::elements(Form form, std::size_t depth, bool after_others) {
  if (form == Form::Document || depth == 0)
    throw std::logic_error("an elements writer needs a text form and an open array");
  JsonWriter w(form);
  // The seeded array level counts as one of the `depth` containers, so the base holds the rest.
  // Marking it non-empty after other elements makes the first one start with a comma.
  w.base_depth_ = depth - 1;
  w.levels_.push_back({false, !after_others, nullptr});
  return w;
}

JsonWriter& JsonWriter::append_elements(std::string_view text) {
  if (form_ == Form::Document || levels_.empty() || levels_.back().object)
    throw std::logic_error("elements go into an open array of a text form");
  // An empty piece must leave the level's `empty` flag alone, or closing an empty array in pretty
  // form would put a line break inside it.
  if (text.empty()) return *this;
  out_ += text;
  levels_.back().empty = false;
  return *this;
}

JsonWriter& JsonWriter::time(TimePoint t) { return value(format_rfc3339_utc(t)); }

JsonWriter& JsonWriter::time(const std::optional<TimePoint>& t) { return t ? time(*t) : null(); }

// Open levels are not closed here; an elements writer relies on this, as its seeded array has no
// bracket of its own.
std::string JsonWriter::text() && { return std::move(out_); }

Json JsonWriter::document() && { return std::move(root_); }

}  // namespace qel
