/*
 * Checks the text that passes between the page and the program in both directions.
 * parse_page_message turns incoming JSON into an invoke, window or ready message, or into an
 * error. page_reply_ok and page_reply_error build the answers, and event_delivery_script wraps an
 * event as a script call. The remaining tests fix the content policy and decide which addresses
 * count as the page's own.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "shell/asset_table.h"
#include "shell/page_channel.h"
#include "shell/shell_config.h"

namespace qel {
namespace {

// The policy is compared as a whole string, so a changed directive, or even a changed order, has
// to be repeated here. The configuration must carry that same text, since the page's replies are
// tested against it too.
TEST(ShellConfig, PolicyKeepsScriptsAndStyleElementsToTheProgramsOwnFiles) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
            "img-src 'self' data: https:; script-src 'self'; connect-src 'self'; "
            "base-uri 'none'; form-action 'none'; object-src 'none'");
  ShellConfig c = shell_context();
  EXPECT_EQ(c.product_name, "Qel");
  EXPECT_EQ(c.version, "1.4.0");
  EXPECT_EQ(c.identifier, "de.varnholtquessimbra.qel");
  EXPECT_EQ(c.content_security_policy, content_security_policy());
  ASSERT_NE(c.assets, nullptr);
  EXPECT_NE(c.assets->find("/index.html"), nullptr);
}

// The arguments are kept as JSON text for the command to read later. Leaving them out gives "{}",
// so a command always has an object to parse.
TEST(PageChannel, MessagesOfThePage) {
  auto invoke =
      parse_page_message(R"({"kind":"invoke","cmd":"get_snapshot","args":{"a":[1,"x"]}})");
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke.value().kind, PageMessage::Kind::Invoke);
  EXPECT_EQ(invoke.value().cmd, "get_snapshot");
  EXPECT_EQ(invoke.value().args_json, R"({"a":[1,"x"]})");

  auto no_args = parse_page_message(R"({"kind":"invoke","cmd":"app_ready"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args.value().args_json, "{}");

  auto ready = parse_page_message(R"({"kind":"ready"})");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready.value().kind, PageMessage::Kind::Ready);

  const struct {
    const char* name;
    PageWindowOp op;
  } ops[] = {{"minimize", PageWindowOp::Minimize},
             {"toggleMaximize", PageWindowOp::ToggleMaximize},
             {"close", PageWindowOp::Close},
             {"isMaximized", PageWindowOp::IsMaximized},
             {"startDragging", PageWindowOp::StartDragging}};
  for (const auto& o : ops) {
    auto m = parse_page_message(std::string(R"({"kind":"window","op":")") + o.name + "\"}");
    ASSERT_TRUE(m) << o.name;
    EXPECT_EQ(m.value().kind, PageMessage::Kind::Window);
    EXPECT_EQ(m.value().op, o.op) << o.name;
  }
}

// Refusal is strict: a repeated key, text after the object, a wrong type and "Minimize" with a
// capital are all turned away. The error must also say something, because it is passed on as the
// answer.
TEST(PageChannel, RefusesWhatIsNotOneOfItsMessages) {
  for (const char* text : {
           "", "[]", "\"invoke\"", "{}", R"({"kind":1})", R"({"kind":"invoke"})",
           R"({"kind":"invoke","cmd":5})", R"({"kind":"window","op":"setTitle"})",
           R"({"kind":"window","op":"Minimize"})", R"({"kind":"window"})",
           R"({"kind":"shell","cmd":"open"})", R"({"kind":"ready","kind":"ready"})",
           R"({"kind":"ready"} x)"}) {
    auto m = parse_page_message(text);
    EXPECT_FALSE(m) << text;
    if (!m) {
      EXPECT_FALSE(m.error().empty());
    }
  }
}

// The page's JSON.stringify writes a lone surrogate as "\ud800", which the reader refuses; the
// answer, shown to the user, quotes nothing of what was sent (here a token).
TEST(PageChannel, AnUnreadableMessageIsAnsweredWithoutItsText) {
  // The three texts fail for different reasons: half a surrogate pair, a missing closing brace,
  // and a byte 0xff that can't occur in UTF-8. They share one fixed answer, as a parser's own
  // message might quote the input.
  for (const char* text :
       {R"({"kind":"invoke","cmd":"github_connect","args":{"token":"ghp_secret\ud800"}})",
        R"({"kind":"invoke","cmd":"github_connect","args":{"token":"ghp_secret"})",
        "{\"kind\":\"invoke\",\"cmd\":\"github_connect\",\"args\":{\"token\":"
        "\"ghp_secret\xff\"}}"}) {
    auto m = parse_page_message(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error(), "unreadable message") << text;
  }
}

// The value is handed over as finished JSON and placed in the answer unquoted, whereas an error is
// plain text and must be escaped. Parsing the error answer back shows that its quotes and line
// break survive.
TEST(PageChannel, AnswersAreOneJsonObject) {
  EXPECT_EQ(page_reply_ok("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(page_reply_ok(R"({"repos":[]})"), R"({"ok":true,"value":{"repos":[]}})");
  Json err = parse_json_strict(page_reply_error("Kein \"Ordner\"\n"));
  EXPECT_EQ(err, Json::parse(R"({"ok":false,"error":"Kein \"Ordner\"\n"})"));
  // An answer that is not JSON never reaches the page as such.
  Json broken = parse_json_strict(page_reply_ok("{\"a\":"));
  // Text cut off after "a": would make the whole answer unreadable, so it is turned into a proper
  // error answer.
  EXPECT_EQ(broken["ok"], false);
  EXPECT_TRUE(broken["error"].is_string());
}

TEST(PageChannel, EventScriptCarriesThePayloadAsOneStringLiteral) {
  std::string payload = R"({"text":"</script><b>\"x\"</b>\u2028 ');alert(1);//"})";
  std::string script = event_delivery_script("toast", payload);
  const std::string head = "window.__qelDeliver(\"toast\",JSON.parse(";
  ASSERT_EQ(script.rfind(head, 0), 0u) << script;
  ASSERT_EQ(script.substr(script.size() - 3), "));");
  // What stands between the parentheses is a JSON string whose value is the payload.
  std::string literal = script.substr(head.size(), script.size() - head.size() - 3);
  // The head and the final three characters "));" have been cut away, so parsing the rest strictly
  // proves that it is exactly one literal with nothing beside it.
  Json parsed = parse_json_strict(literal);
  ASSERT_TRUE(parsed.is_string());
  EXPECT_EQ(parsed.get<std::string>(), payload);
  // An event name cannot leave its string either.
  std::string odd = event_delivery_script("a\",alert(1),\"", "null");
  EXPECT_EQ(odd.rfind(R"(window.__qelDeliver("a\",alert(1),\"",)", 0), 0u) << odd;
}

TEST(PageChannel, OnlyThePagesOwnOriginCounts) {
  const struct {
    const char* uri;
    bool ours;
  } cases[] = {
      {"qel://app/", true},          {"qel://app/index.html", true},
      {"qel://app", true},           {"qel://app/schrift/x.woff2?x#y", true},
      {"qel://apps/", false},        {"qel://app.evil.example/", false},
      {"qel://other/", false},       {"https://app/", false},
      {"about:blank", false},        {"file:///etc/passwd", false},
      {"", false},                   {"qel:app/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_uri(c.uri), c.ours) << c.uri;
}

}  // namespace
}  // namespace qel
