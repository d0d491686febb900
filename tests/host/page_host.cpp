/*
 * Serves the program's page over loopback HTTP and carries its messages to the command dispatcher.
 * Every path must begin with the secret; below it, paths under the host's own prefix are routes
 * and the rest are page assets. HTML gets a script tag put in, whose script joins the host's
 * transport to the program's own bridge code. A command message is posted to the main loop's
 * thread while the request's thread waits for the answer. Routes must be added before start, and
 * url needs a started server.
 */
#include "host/page_host.h"

#include <sys/random.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>

#include "commands/dispatcher.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/events.h"
#include "engine/records.h"
#include "shell/asset_server.h"
#include "shell/asset_table.h"
#include "shell/page_channel.h"
#include "shell/shell_config.h"

namespace qel::host {

namespace {

constexpr const char* kHostDir = "__host/";

// The page's name of a window operation, as the record lists it.
std::string window_op_name(PageWindowOp op) {
  // Looks the name up by trying each one through the program's own parser, so the record uses the
  // page's spelling. An operation missing from this list is recorded as "?".
  for (const char* name : {"minimize", "toggleMaximize", "close", "isMaximized", "startDragging"}) {
    PageWindowOp named;
    if (page_window_op_from_name(name, named) && named == op) return name;
  }
  return "?";
}

void send_text(test::Reply& reply, int status, const std::string& text) {
  reply.send(status, text, "text/plain; charset=utf-8");
}

// The bridge script before any script of the page: right after <head>, else first.
std::string with_bridge(std::string html, const std::string& script_path) {
  const std::string tag = "<script src=\"" + script_path + "\"></script>";
  // Only searched, not served: the lower-case copy has the same length, so a position found in it
  // also holds in html.
  std::string lower = ascii_lower(html);
  std::size_t head = lower.find("<head");
  if (head != std::string::npos) {
    // Looking for the closing bracket allows attributes: in <head lang="de"> the tag goes in after
    // the whole element start.
    std::size_t end = html.find('>', head);
    if (end != std::string::npos) return html.insert(end + 1, tag);
  }
  return tag + html;
}

// Compares without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Collects the differing bits of every byte pair, so it ends as 0 only when all are equal. For
  // example, 'a' against 'b' adds 0x61 ^ 0x62 = 3, and later equal bytes cannot clear it.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Turns 32 random bytes into 64 hexadecimal digits, which can stand in a URL path without
// escaping.
std::string random_secret() {
  unsigned char bytes[32];
  std::size_t got = 0;
  // The system may hand over fewer bytes than asked for, so the loop goes on behind those already
  // filled.
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) throw std::runtime_error("no random bytes from the system");
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  // Two digits and the terminating zero.
  char buf[3];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

PageHost::PageHost(std::shared_ptr<Engine> engine, HostFakes fakes, std::shared_ptr<SseHub> events,
                   std::string secret, std::string transport_script)
    : engine_(std::move(engine)),
      fakes_(std::move(fakes)),
      events_(std::move(events)),
      secret_(std::move(secret)),
      transport_script_(std::move(transport_script)) {}

PageHost::~PageHost() { stop(); }

void PageHost::add_routes(Routes routes, Recorder recorder) {
  routes_ = std::move(routes);
  recorder_ = std::move(recorder);
}

// Requests can arrive as soon as the server exists, and handle reads the routes without a lock, so
// everything else must be set up by now.
void PageHost::start() {
  server_ = std::make_unique<test::HttpServer>(
      [this](const test::SeenRequest& req, test::Reply& reply) { handle(req, reply); });
}

std::string PageHost::url() const { return server_->url("/" + secret_ + "/"); }

void PageHost::stop() {
  // Set first, because requests waiting in message look at this flag to give up. The main loop
  // ends last and still runs the jobs already posted. The destructor calls stop again, so each
  // step has to bear being repeated.
  stopping_ = true;
  events_->stop();
  if (server_) server_->stop();
  main_loop_.stop();
}

void PageHost::handle(const test::SeenRequest& req, test::Reply& reply) {
  const std::string prefix = "/" + secret_ + "/";
  if (req.path.size() < prefix.size() ||
      !same_secret(std::string_view(req.path).substr(0, prefix.size()), prefix)) {
    reply.send(404, "");
    return;
  }
  const std::string rest = req.path.substr(prefix.size());
  // Tests for the prefix at position 0. For the bare address rest is empty, which asks for the
  // asset "/".
  if (rest.rfind(kHostDir, 0) != 0) {
    if (req.method != "GET" && req.method != "HEAD") return send_text(reply, 405, "");
    return serve_page("/" + rest, reply);
  }
  const std::string route = rest.substr(std::string(kHostDir).size());

  if (route == "bridge.js" && req.method == "GET") {
    std::string script = transport_script_;
    const std::string mark = "__QEL_HOST_BASE__";
    // Replaces every mark with this run's base path. The loop ends because the inserted path does
    // not contain the mark.
    for (std::size_t at; (at = script.find(mark)) != std::string::npos;) {
      script.replace(at, mark.size(), prefix + kHostDir);
    }
    // The transport goes first, so it has run before the bridge code does. The line break keeps a
    // comment on the transport's last line from swallowing the code that follows.
    script += "\n";
    script += page_bridge_script();
    return reply.send(200, script, "text/javascript");
  }
  if (route == "message" && req.method == "POST") return message(req.body, reply);
  if (route == "events" && req.method == "GET") return events_->serve(reply);
  if (route == "record" && req.method == "GET") {
    return reply.send(200, record_json(), "application/json");
  }
  if (route == "log" && req.method == "POST") {
    Json entry = parse_json_strict(req.body);
    append_log(*engine_, entry.at("level").get<std::string>(),
               entry.at("message").get<std::string>());
    return reply.send(204, "");
  }
  if (route == "state" && req.method == "POST") {
    AppConfig config;
    try {
      // The text is read completely before anything is stored, so one that fails leaves the
      // engine's state as it was.
      config = app_config_from_text(req.body, engine_->hosts.github_web);
    } catch (const std::exception& e) {
      return send_text(reply, 400, e.what());
    }
    engine_->stored.set(std::move(config));
    emit_snapshot(*engine_);
    return reply.send(204, "");
  }
  // Asked last, so an added route cannot take the place of one handled above.
  if (routes_ && routes_(route, req, reply)) return;
  reply.send(404, "");
}

// Refusals and failed commands are also sent with status 200; the page tells them apart by the ok
// field. Values arrive as finished JSON and are inserted unchanged, whereas error texts are plain
// and must be escaped.
void PageHost::message(const std::string& text, test::Reply& reply) {
  auto answer_ok = [&](const std::string& value_json) {
    reply.send(200, "{\"ok\":true,\"value\":" + value_json + "}", "application/json");
  };
  auto answer_error = [&](const std::string& error) {
    reply.send(200, to_compact(Json{{"ok", false}, {"error", error}}), "application/json");
  };
  // The program's own reading of a message, so that the page sees the same refusals.
  auto parsed = parse_page_message(text);
  if (!parsed) return answer_error(parsed.error());
  PageMessage& m = *parsed;
  if (m.kind == PageMessage::Kind::Ready) return answer_ok("null");
  if (m.kind == PageMessage::Kind::Window) {
    // Guards the list and the maximized flag, which record_json and other requests may use at the
    // same time.
    std::lock_guard lk(window_mutex_);
    window_ops_.push_back(window_op_name(m.op));
    if (m.op == PageWindowOp::ToggleMaximize) maximized_ = !maximized_;
    return answer_ok(m.op == PageWindowOp::IsMaximized ? (maximized_ ? "true" : "false") : "null");
  }
  const std::string command = m.cmd;
  CommandArgs args = CommandArgs::from_text(m.args_json);

  struct Answer {
    bool ok;
    std::string text;
  };
  // Shared, because a command may keep its callback after this function has given up waiting; the
  // promise must still exist if it answers then.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto answer = [promise, answered](bool ok, std::string t) {
    // The first answer wins. Setting the promise a second time would throw inside whichever
    // command called back.
    if (answered->exchange(true)) return;
    promise->set_value({ok, std::move(t)});
  };
  std::future<Answer> result = promise->get_future();
  // Commands reach the dispatcher on one thread, one at a time, as on the shell's main thread.
  main_loop_.post([this, command, args = std::move(args), answer]() mutable {
    if (!invoke_handler(command, std::move(args), engine_, fakes_.app, answer)) {
      answer(false, command_not_found_text(command));
    }
  });
  // A task still running when the host stops never answers.
  while (result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (stopping_) return reply.close_connection();
  }
  Answer a = result.get();
  if (a.ok) return answer_ok(a.text);
  answer_error(a.text);
}

void PageHost::serve_page(const std::string& path, test::Reply& reply) {
  AssetReply asset = serve_asset(page_assets(), path, content_security_policy());
  std::string body = std::move(asset.body);
  // Only HTML is changed; scripts, styles and images go out as the asset table has them.
  if (asset.content_type == "text/html") {
    body = with_bridge(std::move(body), "/" + secret_ + "/" + kHostDir + "bridge.js");
  }
  for (auto& [k, v] : asset.headers) reply.header(k, v);
  // The page contains a script path with this run's secret, so a copy kept by the browser would
  // not work with a later run.
  reply.header("Cache-Control", "no-store");
  reply.send(asset.status, body, asset.content_type);
}

std::string PageHost::record_json() {
  Json out = Json::object();
  out["app"] = fakes_.app->calls();
  out["tooltip"] = json_or_null(fakes_.tray->tooltip());
  out["notifications"] = fakes_.notifier->shown();
  out["uiReady"] = engine_->ui_ready.load();
  out["english"] = lang_is_english();
  {
    std::lock_guard lk(window_mutex_);
    out["window"] = window_ops_;
  }
  // Called after the lock is released, so the recorder does not run while window operations are
  // blocked.
  if (recorder_) recorder_(out);
  return to_compact(out);
}

}  // namespace qel::host
