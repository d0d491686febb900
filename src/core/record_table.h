// A record described once: one row per field (its JSON key, its member, the kind of its value,
// whether it must be present, a second spelling, whether it is a secret, how the page sends it).
// The rows drive the strict reader and the writer, so a field is named in one place.
//
//   const RecordTable<Commit> kCommit{"Commit",
//                                     {field<&Commit::sha>("sha").required(),
//                                      field<&Commit::date>("date")}};
//   Commit c = read_record(kCommit, json);
//   write_record(w, kCommit, c);
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/json_writer.h"
#include "core/time.h"

namespace qel {

// The kind of a field's value, for readers that are not driven by the table itself.
enum class FieldValue { Bool, U32, U64, F64, Text, Time, TextList, OptU64, OptF64, OptText, OptTime, Record };

// How the page sends a field with its settings: not at all, always, false when left out, or
// left out (or null) to keep the stored value.
enum class PageField { None, Required, FalseWhenLeftOut, Optional };

template <class R>
struct FieldRow {
  std::string_view key;  // of a literal: its data ends in a NUL
  FieldValue value;
  void (*read)(R&, const Json&, std::string_view what);
  void (*write)(JsonWriter&, const R&);
  bool is_required = false;
  const char* alias = nullptr;  // a second spelling of the key, read as the same field
  bool is_secret = false;       // written as null when secrets are left out
  PageField page = PageField::None;
  // Applies the value the page sent in place of the plain reading (the secrets' rules).
  void (*from_page)(R&, const Json&) = nullptr;

  FieldRow required() const {
    FieldRow r = *this;
    r.is_required = true;
    return r;
  }
  FieldRow or_key(const char* other) const {
    FieldRow r = *this;
    r.alias = other;
    return r;
  }
  FieldRow secret() const {
    FieldRow r = *this;
    r.is_secret = true;
    return r;
  }
  FieldRow sent(PageField how, void (*apply)(R&, const Json&) = nullptr) const {
    FieldRow r = *this;
    r.page = how;
    r.from_page = apply;
    return r;
  }
  FieldRow written_by(void (*w)(JsonWriter&, const R&)) const {
    FieldRow r = *this;
    r.write = w;
    return r;
  }
};

// Up to 64 rows.
template <class R>
struct RecordTable {
  const char* name;  // "struct <name>" in reading errors
  std::vector<FieldRow<R>> rows;
  // Reading errors name a key given in its second spelling as written, not as the row's key.
  bool name_as_written = false;
};

namespace record_detail {

// The kind of a member's type and its strict reader.
template <class T, FieldValue K, T (*Read)(const Json&, std::string_view)>
struct ValueOf {
  static constexpr FieldValue kind = K;
  static T read(const Json& v, std::string_view what) { return Read(v, what); }
};

template <class T>
struct Value;
template <> struct Value<bool> : ValueOf<bool, FieldValue::Bool, json_bool> {};
template <> struct Value<std::uint32_t> : ValueOf<std::uint32_t, FieldValue::U32, json_u32> {};
template <> struct Value<std::uint64_t> : ValueOf<std::uint64_t, FieldValue::U64, json_u64> {};
template <> struct Value<double> : ValueOf<double, FieldValue::F64, json_f64> {};
template <> struct Value<std::string> : ValueOf<std::string, FieldValue::Text, json_text> {};
template <> struct Value<TimePoint> : ValueOf<TimePoint, FieldValue::Time, json_time> {};
template <>
struct Value<std::vector<std::string>>
    : ValueOf<std::vector<std::string>, FieldValue::TextList, json_text_list> {};
template <>
struct Value<std::optional<std::uint64_t>>
    : ValueOf<std::optional<std::uint64_t>, FieldValue::OptU64, json_opt_u64> {};
template <>
struct Value<std::optional<double>>
    : ValueOf<std::optional<double>, FieldValue::OptF64, json_opt_f64> {};
template <>
struct Value<std::optional<std::string>>
    : ValueOf<std::optional<std::string>, FieldValue::OptText, json_opt_text> {};
template <>
struct Value<std::optional<TimePoint>>
    : ValueOf<std::optional<TimePoint>, FieldValue::OptTime, json_opt_time> {};

template <class T>
void write_value(JsonWriter& w, const T& v) {
  if constexpr (std::is_same_v<T, TimePoint> || std::is_same_v<T, std::optional<TimePoint>>)
    w.time(v);
  else
    w.value(v);
}

template <class M>
struct Member;
template <class R, class T>
struct Member<T R::*> {
  using Record = R;
  using Type = T;
};

}  // namespace record_detail

// The row of member `M`, read and written as the kind of its type.
template <auto M>
auto field(const char* key) {
  using R = typename record_detail::Member<decltype(M)>::Record;
  using T = typename record_detail::Member<decltype(M)>::Type;
  return FieldRow<R>{key, record_detail::Value<T>::kind,
                     [](R& r, const Json& v, std::string_view what) {
                       r.*M = record_detail::Value<T>::read(v, what);
                     },
                     [](JsonWriter& w, const R& r) { record_detail::write_value(w, r.*M); }};
}

// The row of member `M` holding a record of its own: `Read(json)` reads it, `Write(w, value)`
// writes it.
template <auto M, auto Read, auto Write>
auto nested(const char* key) {
  using R = typename record_detail::Member<decltype(M)>::Record;
  return FieldRow<R>{key, FieldValue::Record,
                     [](R& r, const Json& v, std::string_view) { r.*M = Read(v); },
                     [](JsonWriter& w, const R& r) { Write(w, r.*M); }};
}

// The same for a record that is only read (a service's answer): the row writes nothing.
template <auto M, auto Read>
auto nested(const char* key) {
  using R = typename record_detail::Member<decltype(M)>::Record;
  return FieldRow<R>{key, FieldValue::Record,
                     [](R& r, const Json& v, std::string_view) { r.*M = Read(v); }, nullptr};
}

// Reads the object `v` into `out` (whose members not given keep their values): keys the table
// does not know are skipped; a key given twice stands as its last value, except that a field
// given in both its spellings is refused; the first missing required field in row order is
// named. Throws JsonError.
template <class R>
void read_record_into(const RecordTable<R>& t, const Json& v, R& out) {
  const Json& obj = json_object(v, t.name);
  std::uint64_t seen = 0;  // one bit per row
  const std::size_t n = t.rows.size();
  if (n > 64) throw std::logic_error(std::string("more than 64 fields in struct ") + t.name);
  std::size_t next = 0;  // keys mostly come in row order, as written: the search starts there
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string_view key = it.key();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = next + k < n ? next + k : next + k - n;
      const FieldRow<R>& row = t.rows[i];
      if (key != row.key && !(row.alias && key == row.alias)) continue;
      next = i + 1 < n ? i + 1 : 0;
      const std::string_view named = t.name_as_written ? std::string_view(key) : row.key;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (row.alias && (seen & bit)) {
        throw JsonError("duplicate field `" + std::string(named) + "` in struct " + t.name);
      }
      seen |= bit;
      row.read(out, it.value(), json_field_name(t.name, named));
      break;
    }
  }
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    if (t.rows[i].is_required && !(seen & (std::uint64_t{1} << i)))
      json_missing_field(t.name, t.rows[i].key);
  }
}

template <class R>
R read_record(const RecordTable<R>& t, const Json& v) {
  R out{};
  read_record_into(t, v, out);
  return out;
}

// Null reads as none.
template <class R>
std::optional<R> read_record_or_null(const RecordTable<R>& t, const Json& v) {
  if (v.is_null()) return std::nullopt;
  return read_record(t, v);
}

// Applies the fields the page sent (`sent` holds every row marked `sent`, by its key; null for
// one left out) to `out`, in row order: a row's own rule where it has one, else null keeps the
// value and anything else is read as the row's kind.
template <class R>
void apply_sent_fields(const RecordTable<R>& t, const Json& sent, R& out) {
  for (const FieldRow<R>& row : t.rows) {
    if (row.page == PageField::None) continue;
    const Json& v = sent.at(std::string(row.key));
    if (row.from_page)
      row.from_page(out, v);
    else if (!v.is_null())
      row.read(out, v, json_field_name(t.name, row.key));
  }
}

// Writes every field in row order; `with_secrets` false writes the secrets as null.
template <class R>
void write_record(JsonWriter& w, const RecordTable<R>& t, const R& r, bool with_secrets = true) {
  w.begin_object();
  for (const FieldRow<R>& row : t.rows) {
    w.key(row.key);
    if (row.is_secret && !with_secrets)
      w.null();
    else
      row.write(w, r);
  }
  w.end_object();
}

// None writes as null.
template <class R>
void write_record_or_null(JsonWriter& w, const RecordTable<R>& t, const std::optional<R>& r) {
  if (r)
    write_record(w, t, *r);
  else
    w.null();
}

}  // namespace qel
