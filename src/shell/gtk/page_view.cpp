/*
 * Builds the WebKit view, answers its requests for page files from the asset table, and carries
 * messages between page and program. A script message goes through on_message to handle_message,
 * which answers it or passes a command to the dispatcher; the answer comes back through a shared
 * ReplySlot on the main thread. Events go the other way as scripts and wait in pending_ until the
 * page's Ready message sets page_ready_. The start of a new load clears that flag, so events wait
 * again for the next document.
 */
#include "shell/gtk/page_view.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/asset_server.h"
#include "shell/asset_table.h"
#include "shell/gtk/main_thread.h"
#include "shell/page_channel.h"

namespace qel {

namespace {

// The signal detail after `::` in the constructor must be this same text, or the page's messages
// would reach no handler.
constexpr const char* kHandlerName = "qel";
// Bounds what a page that does not report ready can pile up: with 2000 scripts waiting, the next
// `emit` drops the oldest and the count stays at 2000.
constexpr std::size_t kMaxPendingEvents = 2000;

// What a traced run prints of the drawn page once it reported ready, and again after each change
// of the window's size, for the GUI smoke test: the fonts in use, the language, the theme,
// whether style attributes apply under the page's policy, the page's width, and where each shown
// row's name and menu button are (their centres in window pixels). A shown page is looked at
// after its next two frames, so that its layout has the window's new size.
constexpr const char* kReadyProbe = R"(
  await document.fonts.ready;
  if (document.visibilityState === 'visible') {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }
  const root = document.documentElement;
  const centre = (el) => {
    const b = el.getBoundingClientRect();
    return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];
  };
  const rows = {};
  for (const row of document.querySelectorAll('#list .row[data-id]')) {
    const name = row.querySelector('.row-name');
    const more = row.querySelector('[data-act="more"]');
    if (name && more) rows[row.dataset.id] = { name: centre(name), more: centre(more) };
  }
  return JSON.stringify({
    width: window.innerWidth,
    rows,
    fonts: [...document.fonts].filter((f) => f.status === 'loaded')
      .map((f) => `${f.family} ${f.weight}`),
    lang: root.lang,
    theme: root.getAttribute('data-theme') || 'system',
    styleAttributes: (() => {
      const b = document.createElement('b');
      b.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.append(b);
      const applied = getComputedStyle(b).color === 'rgb(1, 2, 3)';
      b.remove();
      return applied;
    })(),
  });
)";

void on_probe_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // No value means that the script failed or could not run; the error then belongs to this
  // function and is freed here.
  if (!value) {
    std::fprintf(stderr, "qel: page probe failed: %s\n", error ? error->message : "?");
    if (error) g_error_free(error);
    return;
  }
  char* text = jsc_value_to_string(value);
  std::fprintf(stderr, "qel: page probe %s\n", text ? text : "null");
  g_free(text);
  g_object_unref(value);
}

// One page call waiting for its answer. The answer may come from any thread and at most once;
// a call whose answer is dropped unanswered is rejected, so no promise of the page hangs.
class ReplySlot {
 public:
  // The signal only lends both objects, so the slot takes its own references: the answer may come
  // long after the signal handler has returned.
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // Runs when the last copy of the reply function is gone. Without an answer, the slot's own
  // references pass into `send`, which drops them after the rejection. After an answer, `send` has
  // had a pair of its own, so the slot's pair is just released.
  ~ReplySlot() {
    if (!answered_.exchange(true)) {
      send(reply_, context_, page_reply_error("the command ended without an answer"));
    } else {
      release(reply_, context_);
    }
  }
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  void answer(std::string text) {
    // The exchange picks one winner: the first call sees false and goes on, a later or
    // simultaneous one sees true and leaves the reply alone.
    if (answered_.exchange(true)) return;
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
    JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
    send(reply, context, std::move(text));
  }

 private:
  // Answers on the main thread and drops the references taken for it.
  static void send(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
    // The job captures the referenced objects and not the slot, so it stays valid if the slot is
    // destroyed before the main thread gets to it.
    run_on_main([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
    run_on_main([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

}  // namespace

// Sets up the parts in the order they need each other: data manager, context with the page's
// scheme, content manager with script and message handler, then the view that takes them. `config`
// is kept as a reference and must outlive this object.
PageView::PageView(const ShellConfig& config, const std::filesystem::path& data_dir,
                   CommandDispatcher dispatcher, WindowOpHandler window_ops)
    : config_(config), dispatcher_(std::move(dispatcher)), window_ops_(std::move(window_ops)) {
  QEL_ASSERT_MAIN_THREAD();
  const char* trace = std::getenv("QEL_TRACE_PAGE");
  // Unset, empty and "0" leave tracing off; another value such as "1" turns it on.
  trace_ = trace && *trace && std::string(trace) != "0";

  std::string data = data_dir.string();
  std::string cache = (data_dir / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // Registered before the view exists, so that the first load of the start page already finds its
  // handler.
  webkit_web_context_register_uri_scheme(context_, std::string(kPageScheme).c_str(),
                                         on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kPageScheme).c_str());

  content_ = webkit_user_content_manager_new();
  std::string bridge(page_bridge_script());
  // The top frame alone gets the script interface, and document start puts it there before the
  // page's own scripts run.
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so that no message can arrive between the two
  // steps and find no listener.
  g_signal_connect(content_, "script-message-with-reply-received::qel", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName,
                                                                         nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, trace_);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  // A new widget has a floating reference. Sinking it makes it this object's own, so the view
  // lasts until the destructor even if its container lets go of it.
  g_object_ref_sink(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

// The signal handlers carry `this`, so they are cut off first: the view and the content manager
// live on if something else still holds a reference.
PageView::~PageView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

GtkWidget* PageView::widget() const { return GTK_WIDGET(view_); }

void PageView::load() {
  QEL_ASSERT_MAIN_THREAD();
  webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
}

// The script is built at once, even for an event held back, so the caller's name and payload need
// not outlive the call.
void PageView::emit(std::string_view name, std::string_view json_payload) {
  QEL_ASSERT_MAIN_THREAD();
  std::string script = event_delivery_script(name, json_payload);
  if (trace_) {
    std::fprintf(stderr, "qel: page event %s%s\n", std::string(name).c_str(),
                 page_ready_ ? "" : " (held back)");
  }
  if (!page_ready_) {
    if (pending_.size() >= kMaxPendingEvents) pending_.pop_front();
    pending_.push_back(std::move(script));
    return;
  }
  deliver(script);
  // An event held back has returned above, so this probe runs just for a resize that the page was
  // told of.
  if (trace_ && name == "qel://window-resized") probe();
}

// WebKit runs the text as the body of an async function, which is why kReadyProbe may use `await`
// and `return`. The length -1 means that the text ends at its zero byte.
void PageView::probe() {
  webkit_web_view_call_async_javascript_function(view_, kReadyProbe, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_probe_done, nullptr);
}

void PageView::deliver(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageView::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_uri(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  AssetReply reply = serve_asset(*self->config_.assets, uri.substr(kPageOrigin.size()),
                                 self->config_.content_security_policy);
  if (self->trace_) {
    std::fprintf(stderr, "qel: page asset %s -> %s\n", std::string(uri).c_str(), reply.key.c_str());
  }
  gsize size = reply.body.size();
  // g_bytes_new copies the body, so the stream can still be read after `reply` is gone. The stream
  // holds its own reference to the bytes, and the response one to the stream, so the local ones
  // are dropped.
  GBytes* bytes = g_bytes_new(reply.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// All copies of `answer` share one slot, so the first copy called wins, and losing the last one
// rejects the call. TRUE tells WebKit that the message is handled, even when the answer comes
// later.
gboolean PageView::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value));
  CommandReply answer = [slot](bool ok, std::string text) {
    slot->answer(ok ? page_reply_ok(text) : page_reply_error(text));
  };
  const char* uri = webkit_web_view_get_uri(self->view_);
  // The view's address is checked for each message, not once per load, so a command is taken only
  // while the view is at a page address.
  if (!uri || !is_page_uri(uri) || !jsc_value_is_string(value)) {
    answer(false, "refused");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  self->handle_message(message, std::move(answer));
  return TRUE;
}

void PageView::handle_message(const std::string& text, CommandReply reply) {
  auto message = parse_page_message(text);
  if (!message) {
    reply(false, message.error());
    return;
  }
  switch (message.value().kind) {
    case PageMessage::Kind::Ready:
      if (trace_) std::fprintf(stderr, "qel: page ready, %zu events held back\n", pending_.size());
      // The scripts held back go out oldest first, before Ready is answered. Since `emit` also
      // runs on the main thread, no newer event can overtake them here.
      page_ready_ = true;
      while (!pending_.empty()) {
        deliver(pending_.front());
        pending_.pop_front();
      }
      reply(true, "null");
      return;
    case PageMessage::Kind::Window:
      // Without a handler the page still gets valid JSON as its answer.
      reply(true, window_ops_ ? window_ops_(message.value().op) : "null");
      return;
    case PageMessage::Kind::Invoke:
      if (trace_) {
        std::fprintf(stderr, "qel: page command %s\n", message.value().cmd.c_str());
        if (message.value().cmd == "app_ready") probe();
      }
      if (!dispatcher_) {
        reply(false, "the program is not ready");
        return;
      }
      // The command's name is moved away here, so the trace and the probe test above have to come
      // first.
      dispatcher_(std::move(message.value().cmd), std::move(message.value().args_json),
                  std::move(reply));
      return;
  }
}

// FALSE leaves a response decision to WebKit's default; the two other types both carry a
// navigation decision, so the cast below holds. A link to another site is ignored, and so is a
// new-window request even for a page address, because its type is not NAVIGATION_ACTION.
gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_page_uri(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* PageView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window, ever
}

// Clearing the flag makes `emit` queue again until the new document sends Ready. Scripts already
// in pending_ stay there and go to that document.
void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  // A new document gets its own script interface, which reports itself again.
  if (event == WEBKIT_LOAD_STARTED) self->page_ready_ = false;
}

}  // namespace qel
