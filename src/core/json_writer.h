// Writes JSON values one piece at a time, straight into text (the compact and the pretty form,
// byte for byte as to_compact and to_pretty write them) or into a Json document. Records are
// written through it once; the text forms then cost no document of their own.
//
//   JsonWriter w(JsonWriter::Form::Pretty);
//   w.begin_object().field("id", e.id).field("stars", e.meta.stars).end_object();
//   std::string text = std::move(w).text();
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/time.h"

namespace qel {

class JsonWriter {
 public:
  enum class Form { Compact, Pretty, Document };
  explicit JsonWriter(Form form);

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The name of the next value inside an object.
  JsonWriter& key(std::string_view name);

  JsonWriter& null();
  JsonWriter& value(bool v);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& value(T v) {
    if constexpr (std::is_signed_v<T>)
      return signed_number(static_cast<std::int64_t>(v));
    else
      return unsigned_number(static_cast<std::uint64_t>(v));
  }
  JsonWriter& value(double v);  // a number that is not finite becomes null
  JsonWriter& value(std::string_view v);
  JsonWriter& value(const std::string& v) { return value(std::string_view(v)); }
  JsonWriter& value(const char* v) { return value(std::string_view(v)); }
  // Absent values become null.
  JsonWriter& value(const std::optional<std::string>& v);
  JsonWriter& value(const std::optional<std::uint64_t>& v);
  JsonWriter& value(const std::optional<double>& v);
  JsonWriter& value(const std::vector<std::string>& v);
  JsonWriter& value(const Json& v);
  // Compact text of one or more values, separated by commas, as another compact JsonWriter
  // wrote them: the elements of an array written in pieces elsewhere. Compact form only.
  JsonWriter& compact_values(std::string_view text);
  // RFC 3339 in UTC with "Z"; absent becomes null.
  JsonWriter& time(TimePoint t);
  JsonWriter& time(const std::optional<TimePoint>& t);

  template <class T>
  JsonWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }
  template <class T>
  JsonWriter& time_field(std::string_view name, const T& t) {
    key(name);
    return time(t);
  }

  // The finished value; the writer is spent.
  std::string text() &&;
  Json document() &&;

 private:
  struct Level {
    bool object = false;
    bool empty = true;
    Json* doc = nullptr;  // Document form: the container being filled
  };

  JsonWriter& open(bool object);
  JsonWriter& close();
  template <class T>
  JsonWriter& integer(T v);
  JsonWriter& signed_number(std::int64_t v);
  JsonWriter& unsigned_number(std::uint64_t v);
  // Text forms: the separator and indent before a value. Document form: where a value goes.
  void before_value();
  Json& place(Json v);
  void newline_indent(std::size_t depth);
  void write_string(std::string_view s);

  Form form_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  std::string pending_key_;  // Document form
  Json root_;
};

// The compact and pretty texts of whatever `write` writes into a JsonWriter.
template <class F>
std::string compact_text(F&& write) {
  JsonWriter w(JsonWriter::Form::Compact);
  write(w);
  return std::move(w).text();
}
template <class F>
std::string pretty_text(F&& write) {
  JsonWriter w(JsonWriter::Form::Pretty);
  write(w);
  return std::move(w).text();
}
template <class F>
Json json_document(F&& write) {
  JsonWriter w(JsonWriter::Form::Document);
  write(w);
  return std::move(w).document();
}

}  // namespace qel
