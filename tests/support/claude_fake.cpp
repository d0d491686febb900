/*
 * Plays the message and model endpoints of the Claude API on a loopback server, from state the
 * test sets. A request passes the hook, then the key check, then the choice by method and path. A
 * message request takes the next scripted answer, or the default one when the script is empty; a
 * model request gets one page of the configured list or of an endless made-up one. Setters and
 * request handling share one mutex, so a test can change the state while requests run.
 */
#include "support/claude_fake.h"

#include <algorithm>

#include "support/api_fake_paging.h"

namespace qel::test {

namespace {

void answer(Reply& reply, int status, const std::string& body) {
  reply.header("request-id", "req_fake");
  reply.send(status, body, "application/json");
}

}  // namespace

ClaudeFake::ClaudeFake()
    : default_answer_{200, message_body(R"({"title":"Ein Werkzeug","category":"Tool",)"
                                        R"("game":null,"summary":"Ein Werkzeug.","tags":[]})")},
      server_([this](const SeenRequest& req, Reply& reply) { handle(req, reply); }) {}

void ClaudeFake::route(HttpClient& client, const Hosts& hosts) const {
  client.route_to_loopback(hosts.anthropic_api, port());
}

void ClaudeFake::add_key(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.insert(key);
}

// Replaces what is left of an earlier script rather than adding to it. Answers go out front to
// back, one for each message request that gets past the hook and the key check.
void ClaudeFake::script(std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  script_.assign(answers.begin(), answers.end());
}

void ClaudeFake::set_default_answer(Answer a) {
  std::lock_guard lock(mutex_);
  default_answer_ = std::move(a);
}

void ClaudeFake::set_models(std::vector<Json> models, std::size_t page_size) {
  std::lock_guard lock(mutex_);
  models_ = std::move(models);
  // With a page size of 0 a page would be empty yet report has_more, with no last_id to go on
  // from, so the smallest size is 1.
  page_size_ = std::max<std::size_t>(1, page_size);
}

void ClaudeFake::set_endless(bool endless) {
  std::lock_guard lock(mutex_);
  endless_ = endless;
}

void ClaudeFake::set_hook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// The serializer escapes `text`, so it may itself be JSON, as in the default answer.
std::string ClaudeFake::message_body(const std::string& text, const std::string& stop_reason,
                                     const std::string& model) {
  Json body = {{"id", "msg_fake"},
               {"type", "message"},
               {"role", "assistant"},
               {"model", model},
               {"content", Json::array({{{"type", "text"}, {"text", text}}})},
               {"stop_reason", stop_reason},
               {"stop_sequence", nullptr},
               {"usage", {{"input_tokens", 1200}, {"output_tokens", 80}}}};
  return to_compact(body);
}

std::string ClaudeFake::error_body(const std::string& type, const std::string& message) {
  return to_compact(Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}});
}

// Each of the five levels gets an entry, so one not in `efforts` reads as unsupported, not as
// missing. An empty `efforts` also turns the outer flag off.
Json ClaudeFake::model(const std::string& id, const std::string& display_name,
                       std::vector<std::string> efforts, bool structured) {
  Json effort = {{"supported", !efforts.empty()}};
  for (const char* level : {"low", "medium", "high", "xhigh", "max"})
    effort[level] = {{"supported", std::find(efforts.begin(), efforts.end(), level) !=
                                       efforts.end()}};
  return Json{{"type", "model"},
              {"id", id},
              {"display_name", display_name},
              {"created_at", "2026-05-01T00:00:00Z"},
              {"capabilities",
               {{"effort", effort}, {"structured_outputs", {{"supported", structured}}}}}};
}

void ClaudeFake::handle(const SeenRequest& req, Reply& reply) {
  Hook hook;
  bool known_key = false;
  {
    // The hook is copied and runs after the lock is released, so it can call the setters or block
    // without holding up other requests.
    std::lock_guard lock(mutex_);
    hook = hook_;
    auto key = req.header("x-api-key");
    known_key = key && keys_.count(*key);
  }
  // Comes before the key check so that a hook can also answer requests with a missing or unknown
  // key.
  if (hook && hook(req, reply)) return;
  if (!known_key)
    return answer(reply, 401, error_body("authentication_error", "invalid x-api-key"));

  if (req.method == "POST" && req.path == "/v1/messages") {
    Answer a;
    {
      // Taking the answer under the lock keeps two requests at once from getting the same scripted
      // one; it is sent after the lock is gone.
      std::lock_guard lock(mutex_);
      if (script_.empty()) {
        a = default_answer_;
      } else {
        a = std::move(script_.front());
        script_.pop_front();
      }
    }
    return answer(reply, a.status, a.body);
  }
  if (req.method == "GET" && req.path == "/v1/models") return list_models(req, reply);
  answer(reply, 404, error_body("not_found_error", "Not found"));
}

void ClaudeFake::list_models(const SeenRequest& req, Reply& reply) {
  const QueryParams params = parse_query(req.query);
  // Stays 20 when the limit is absent, empty or not all digits; otherwise "0" becomes 1 and "5000"
  // becomes 1000.
  std::size_t limit = 20;
  if (auto l = query_value(params, "limit"); l && !l->empty() &&
                                             std::all_of(l->begin(), l->end(), ::isdigit))
    limit = std::clamp<std::size_t>(std::stoul(*l), 1, 1000);
  const auto after = query_value(params, "after_id");

  std::lock_guard lock(mutex_);
  // The configured page size caps what the client asks for, so a few models are enough to force
  // several pages.
  limit = std::min(limit, page_size_);
  Json data = Json::array();
  bool more = false;
  if (endless_) {
    // Ids "m-<n>": each page continues after the number in after_id.
    std::size_t from = 0;
    // After "m-19" the page starts at 20; with a limit of 20 it ends at "m-39".
    if (after && after->starts_with("m-")) from = std::stoul(after->substr(2)) + 1;
    for (std::size_t i = from; i < from + limit; ++i)
      data.push_back(model("m-" + std::to_string(i), "Model " + std::to_string(i)));
    more = true;
  } else {
    std::size_t from = 0;
    if (after) {
      auto it = std::find_if(models_.begin(), models_.end(), [&](const Json& m) {
        return m.contains("id") && m["id"] == *after;
      });
      // An unknown after_id gives an empty last page instead of starting over. With 5 models, a
      // limit of 2 and the second id as after_id, `from` is 2 and `to` is 4, and has_more is true
      // since 4 < 5.
      from = it == models_.end() ? models_.size() : static_cast<std::size_t>(it - models_.begin()) + 1;
    }
    const std::size_t to = std::min(models_.size(), from + limit);
    for (std::size_t i = from; i < to; ++i) data.push_back(models_[i]);
    more = to < models_.size();
  }
  Json body = {{"data", data},
               {"first_id", data.empty() ? Json(nullptr) : data.front().value("id", Json(nullptr))},
               {"has_more", more},
               {"last_id", data.empty() ? Json(nullptr) : data.back().value("id", Json(nullptr))}};
  answer(reply, 200, to_compact(body));
}

}  // namespace qel::test
