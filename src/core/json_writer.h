// Writes JSON values one piece at a time, straight into text (the compact and the pretty form,
// byte for byte as to_compact and to_pretty write them) or into a Json document. Records are
// written through it once; the text forms then cost no document of their own.
//
//   JsonWriter w(JsonWriter::Form::Pretty);
//   w.begin_object().field("id", e.id).field("stars", e.meta.stars).end_object();
//   std::string text = std::move(w).text();
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/task_runner.h"
#include "core/time.h"

namespace qel {

// The sizes of `texts` added up.
inline std::size_t total_size(const std::vector<std::string>& texts) {
  std::size_t size = 0;
  for (const auto& t : texts) size += t.size();
  return size;
}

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
  // A writer for a run of elements of an array that another writer of the same text form has
  // open, with `depth` containers open there, the array included (2 for an array inside the
  // top-level object); `after_others` when elements come before this run. Its text goes into that writer with append_elements.
  static JsonWriter elements(Form form, std::size_t depth, bool after_others);
  // Appends the text of an elements writer (text forms only).
  JsonWriter& append_elements(std::string_view text);
  // Room for a text of `bytes` in all, so that appending large pieces copies nothing twice.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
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
  std::size_t base_depth_ = 0;  // levels outside this writer (elements writers)
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  std::string pending_key_;  // Document form
  Json root_;
};

// The text of the elements `items` for an array that a writer of `form` has open with `depth`
// containers (as for JsonWriter::elements): `write(w, item)` writes one. A long list is written in
// a few pieces at once; the pieces, in order, go into that writer with append_elements.
template <class T, class F>
std::vector<std::string> elements_pieces(JsonWriter::Form form, std::size_t depth,
                                         const std::vector<T>& items, F&& write) {
  constexpr std::size_t kPiecesFrom = 64, kPieces = 4;
  std::vector<std::string> texts(kPieces);
  texts.resize(for_each_piece(items.size(), kPiecesFrom, kPieces,
                              [&](std::size_t piece, std::size_t begin, std::size_t end) {
                                JsonWriter w = JsonWriter::elements(form, depth, begin > 0);
                                for (std::size_t i = begin; i < end; ++i) write(w, items[i]);
                                texts[piece] = std::move(w).text();
                              }));
  return texts;
}

// The same pieces joined into one text.
template <class T, class F>
std::string elements_text(JsonWriter::Form form, std::size_t depth, const std::vector<T>& items,
                          F&& write) {
  const std::vector<std::string> texts = elements_pieces(form, depth, items, write);
  std::string out;
  out.reserve(total_size(texts));
  for (const auto& t : texts) out += t;
  return out;
}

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
