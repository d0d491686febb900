#include <gtest/gtest.h>

#include "core/json.h"
#include "core/json_writer.h"

namespace qel {
namespace {

TEST(StrictJson, RejectsWhatTheLibraryWouldLetThrough) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"duplicate key", R"({"a":1,"a":2})"},
      {"nested duplicate key", R"({"x":{"b":true,"b":false}})"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"trailing text", "{} x"},
      {"second value", "{}{}"},
      {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}"},
      {"empty text", ""},
      {"comment", "{/*c*/}"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(parse_json_strict(c.text), JsonError) << c.name;
  }
}

// Objects of many keys are checked by hash: a repeat must still be found wherever it stands,
// and keys that merely look alike, or repeat in another object, must still pass.
TEST(StrictJson, FindsARepeatedKeyAnywhereInALargeObject) {
  const int n = 2000;
  const auto key = [](int i) { return "\"key" + std::to_string(i) + "\""; };
  // Members 0..n-1 with member `at` given the key of member `dup` (or no repeat when negative).
  const auto object = [&](int at, int dup) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) {
      if (i) text += ",";
      text += key(i == at ? dup : i) + ":" + std::to_string(i);
    }
    return text + "}";
  };
  const std::pair<int, int> repeats[] = {{1, 0}, {15, 3}, {16, 0}, {17, 16}, {n / 2, n / 2 - 1},
                                         {n - 1, 0}, {n - 1, n - 2}, {n - 1, 20}};
  for (const auto& [at, dup] : repeats) {
    try {
      parse_json_strict(object(at, dup));
      ADD_FAILURE() << "member " << at << " repeats member " << dup;
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()), "duplicate key " + key(dup));
    }
  }
  // Nested in an array of such objects, each with the same keys, and in an object of its own.
  EXPECT_THROW(parse_json_strict("[" + object(-1, 0) + "," + object(n - 1, 7) + "]"), JsonError);
  EXPECT_THROW(parse_json_strict("{\"o\":" + object(n - 1, 1) + "}"), JsonError);

  const Json ok = parse_json_strict("[" + object(-1, 0) + "," + object(-1, 0) + ",{\"\":1,\"k\":" +
                                    object(-1, 0) + ",\"key0\":2}]");
  ASSERT_EQ(ok.size(), 3u);
  ASSERT_EQ(ok[1].size(), static_cast<std::size_t>(n));
  int i = 0;
  for (const auto& [k, v] : ok[1].items()) {
    EXPECT_EQ("\"" + k + "\"", key(i));
    EXPECT_EQ(v.get<int>(), i);
    ++i;
  }
  EXPECT_EQ(ok[2]["key0"].get<int>(), 2);
  EXPECT_EQ(ok[2]["k"]["key1999"].get<int>(), 1999);
}

TEST(StrictJson, KeepsKeyOrderAndNumberKinds) {
  Json v = parse_json_strict(" \n{\"z\":1,\"a\":-1,\"m\":1.0,\"e\":1e2,\"same\":{\"a\":1},\"o\":{\"a\":2}}\t");
  std::vector<std::string> keys;
  for (auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "e", "same", "o"}));
  EXPECT_EQ(json_u32(v["z"], "z"), 1u);
  EXPECT_THROW(json_u32(v["a"], "a"), JsonError);  // sign
  EXPECT_THROW(json_u32(v["m"], "m"), JsonError);  // fraction
  EXPECT_THROW(json_u32(v["e"], "e"), JsonError);  // exponent
  EXPECT_THROW(json_u32(Json(4294967296ull), "big"), JsonError);
  EXPECT_EQ(json_u32(Json(4294967295ull), "max"), 4294967295u);
  EXPECT_DOUBLE_EQ(json_f64(v["a"], "a"), -1.0);
}

TEST(JsonWriter, CompactAndPrettyForms) {
  Json v = Json::object();
  v["text"] = "Quote\" back\\ tab\t nl\n bell\x07 ä";
  v["whole"] = json_f64(1120.0);
  v["zero"] = json_f64(0.0);
  v["frac"] = json_f64(0.1);
  v["inf"] = json_f64(1.0 / 0.0);
  v["list"] = Json::array();
  v["obj"] = Json::object({{"k", true}});
  EXPECT_EQ(to_compact(v),
            "{\"text\":\"Quote\\\" back\\\\ tab\\t nl\\n bell\\u0007 ä\",\"whole\":1120.0,"
            "\"zero\":0.0,\"frac\":0.1,\"inf\":null,\"list\":[],\"obj\":{\"k\":true}}");
  EXPECT_EQ(to_pretty(Json::object({{"a", Json::array()}, {"b", Json::object({{"c", 1}})}})),
            "{\n  \"a\": [],\n  \"b\": {\n    \"c\": 1\n  }\n}");
}

// The streaming writer must give exactly what the document writers give, in all three forms:
// the state file and the page compare byte for byte.
TEST(JsonWriter, StreamedFormsEqualTheDocumentForms) {
  const std::vector<std::string> texts = {
      "",
      "plain ascii / slash",
      "Quote\" back\\ tab\t nl\n cr\r ff\f bs\b bell\x07 unit\x1f del\x7f",
      "Grüße – 日本語 – \xF0\x9F\x98\x80",
      "lone \xff byte",
      "cut \xE2\x82",                   // a sequence cut off at the end
      "overlong \xC0\xAF and \xE0\x80\xAF",
      "surrogate \xED\xA0\x80 x",
      "above \xF4\x90\x80\x80 max",
      "bad \xE2\x28\xA1 middle",
      "\n",
  };
  Json strings = Json::array();
  for (const auto& t : texts) strings.push_back(t);

  Json nested = Json::object();
  nested["empty object"] = Json::object();
  nested["empty array"] = Json::array();
  nested["numbers"] = Json::array({0, -7, std::uint64_t{18446744073709551615ull},
                                   std::int64_t{-9223372036854775807ll}, 1120.0, 0.1, -2.5e-300,
                                   1e21});
  nested["deep"] = Json::object({{"a", Json::array({Json::object({{"b", nullptr}})})}});
  nested["flags"] = Json::array({true, false, nullptr});
  for (const auto& t : texts) nested[t] = t;  // keys are escaped like values

  for (const Json& doc : {strings, nested, Json("top"), Json(3), Json::array()}) {
    SCOPED_TRACE(to_compact(doc));
    auto write = [&](JsonWriter& w) { w.value(doc); };
    EXPECT_EQ(compact_text(write), to_compact(doc));
    EXPECT_EQ(pretty_text(write), to_pretty(doc));
    EXPECT_EQ(json_document(write), doc);
  }
}

// Plain text is skipped eight bytes at a time: every byte value at every place of a word, and
// in the tail after the last whole word, is escaped or replaced as the document writer does.
TEST(JsonWriter, EveryByteAtEveryPlaceOfAWord) {
  for (std::size_t length : {1u, 7u, 8u, 9u, 16u, 19u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int b = 1; b < 256; ++b) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(b);
        const std::string expected =
            Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        ASSERT_EQ(compact_text([&](JsonWriter& w) { w.value(text); }), expected)
            << "byte " << b << " at " << at << " of " << length;
      }
    }
  }
}

TEST(JsonWriter, FieldsOfRecords) {
  auto write = [](JsonWriter& w) {
    w.begin_object()
        .field("text", std::optional<std::string>())
        .field("count", std::optional<std::uint64_t>(4))
        .field("ratio", std::optional<double>(1.0 / 0.0))
        .field("list", std::vector<std::string>{"x", "y"})
        .time_field("at", std::optional<TimePoint>(TimePoint{} + std::chrono::milliseconds(1500)))
        .time_field("never", std::optional<TimePoint>())
        .key("inner")
        .begin_array()
        .value(std::uint32_t{7})
        .begin_object()
        .end_object()
        .end_array()
        .end_object();
  };
  const std::string compact =
      R"({"text":null,"count":4,"ratio":null,"list":["x","y"],"at":"1970-01-01T00:00:01.500Z",)"
      R"("never":null,"inner":[7,{}]})";
  EXPECT_EQ(compact_text(write), compact);
  EXPECT_EQ(pretty_text(write), to_pretty(parse_json_strict(compact)));
  EXPECT_EQ(json_document(write), parse_json_strict(compact));
}

}  // namespace
}  // namespace qel
