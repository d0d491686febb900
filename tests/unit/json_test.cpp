#include <gtest/gtest.h>

#include "core/json.h"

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

}  // namespace
}  // namespace qel
