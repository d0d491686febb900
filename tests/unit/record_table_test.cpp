/*
 * Checks that one table of rows can drive the reading, writing and partial updating of a small
 * struct as JSON. Reading and writing follow the rows, with small hook functions stepping in where
 * a row names one. The tests share one constant table and change only a copy of it, so they may
 * run in any order. Errors are compared by a part of their text, so the field names in them count
 * as behaviour.
 */
#include "core/record_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace qel {
namespace {

// The start value 7 for `count` lets a test tell a key that was absent from one that was read as
// 0.
struct Sample {
  std::string id;
  std::uint32_t count = 7;
  std::optional<std::string> secret;
  std::optional<std::string> note;
  double size = 0;
};

// JSON has no form for NaN or infinity, so such a size goes out as 0.0.
void write_finite(JsonWriter& w, const Sample& s) { w.value(std::isfinite(s.size) ? s.size : 0.0); }

// Sets `note` instead of `secret`, which shows that the row's rule ran in place of a plain
// assignment.
void note_from_page(Sample& s, const Json& v) { s.note = v.is_null() ? "cleared" : "set"; }

// Row order matters: it is the order of the written keys and decides which missing field an error
// names. `note` is required yet may be null, so only leaving the key out is an error.
const RecordTable<Sample> kSample{
    "Sample",
    {field<&Sample::id>("id").required(),
     field<&Sample::count>("count").or_key("n").sent(PageField::Optional),
     field<&Sample::secret>("secret").secret().sent(PageField::Optional, note_from_page),
     field<&Sample::note>("note").required(),
     field<&Sample::size>("size").written_by(write_finite)}};

RecordTable<Sample> as_written() {
  RecordTable<Sample> t = kSample;
  t.name_as_written = true;
  return t;
}

TEST(RecordTable, ReadsByTheRows) {
  const Sample s = read_record(kSample, parse_json_strict(R"({"x":[1],"note":null,"id":"a"})"));
  EXPECT_EQ(s.id, "a");
  EXPECT_EQ(s.count, 7u);  // not given: keeps its value
  EXPECT_FALSE(s.note);
  EXPECT_EQ(read_record(kSample, parse_json_strict(R"({"id":"a","note":"b","n":3})")).count, 3u);
  EXPECT_FALSE(read_record_or_null(kSample, Json(nullptr)));
}

TEST(RecordTable, ReadingErrors) {
  struct Case {
    const char* text;
    bool as_written;  // errors name a key as it was written
    const char* error;  // a part of the error text
  };
  const Case cases[] = {
      {"[]", false, "invalid type for struct Sample"},
      {R"({"note":null})", false, "missing field `id`"},
      // The first missing required field in row order is named, whatever comes later.
      {R"({"count":1})", false, "missing field `id`"},
      {R"({"id":"a"})", false, "missing field `note`"},
      {R"({"id":"a","note":null,"count":"x"})", false, "field `count` of struct Sample"},
      {R"({"id":"a","note":null,"n":"x"})", false, "field `count` of struct Sample"},
      {R"({"id":"a","note":null,"n":"x"})", true, "field `n` of struct Sample"},
      {R"({"id":"a","note":null,"count":1,"n":2})", false, "duplicate field `count` in struct Sample"},
      {R"({"id":"a","note":null,"count":1,"n":2})", true, "duplicate field `n` in struct Sample"},
  };
  const RecordTable<Sample> written = as_written();
  for (const Case& c : cases) {
    // A read that wrongly succeeds leaves this text, which contains none of the expected parts, so
    // the case fails.
    std::string got = "no error";
    try {
      read_record(c.as_written ? written : kSample, parse_json_strict(c.text));
    } catch (const JsonError& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.error), std::string::npos) << c.text << ": " << got;
  }
}

TEST(RecordTable, WritesInRowOrderWithItsHooks) {
  Sample s{"a", 2, "hidden", std::nullopt, NAN};
  EXPECT_EQ(compact_text([&](JsonWriter& w) { write_record(w, kSample, s); }),
            R"({"id":"a","count":2,"secret":"hidden","note":null,"size":0.0})");
  // With `false` the secret's key stays and its value becomes null.
  EXPECT_EQ(compact_text([&](JsonWriter& w) { write_record(w, kSample, s, false); }),
            R"({"id":"a","count":2,"secret":null,"note":null,"size":0.0})");
  EXPECT_EQ(compact_text([&](JsonWriter& w) { write_record_or_null(w, kSample, std::optional<Sample>{}); }),
            "null");
  // What is written reads back.
  s.size = 1.5;
  const Sample back = read_record(
      kSample, parse_json_strict(compact_text([&](JsonWriter& w) { write_record(w, kSample, s); })));
  EXPECT_EQ(back.secret, s.secret);
  EXPECT_EQ(back.size, 1.5);
}

TEST(RecordTable, AppliesWhatThePageSent) {
  Sample s{"a", 2, std::nullopt, std::nullopt, 0};
  apply_sent_fields(kSample, Json{{"count", nullptr}, {"secret", "x"}}, s);
  EXPECT_EQ(s.count, 2u);  // null keeps the value
  EXPECT_EQ(s.note, "set");  // the row's own rule
  EXPECT_FALSE(s.secret);
  // `id` has no `sent` mark in its row, so the value is passed over without an error.
  apply_sent_fields(kSample, Json{{"count", 9u}, {"secret", nullptr}, {"id", "ignored"}}, s);
  EXPECT_EQ(s.count, 9u);
  EXPECT_EQ(s.note, "cleared");
  EXPECT_EQ(s.id, "a");  // not a field the page sends
}

}  // namespace
}  // namespace qel
