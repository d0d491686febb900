// The web view that shows the page: served from the asset table under qel://app/, with the
// script interface injected at document start, commands through a message handler with reply,
// events delivered by evaluating a call of the interface. Nothing outside qel://app/ is
// loaded, and no new window opens.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "shell/shell_config.h"

namespace qel {

// Answers one command: ok with the answer as JSON text, or not ok with the error text. May be
// called once, from any thread.
using CommandReply = std::function<void(bool ok, std::string json_or_text)>;
// Called on the main thread for every command of the page.
using CommandDispatcher =
    std::function<void(std::string cmd, std::string args_json, CommandReply reply)>;
// A window operation of the page; returns the answer as JSON text ("null", "true", ...).
using WindowOpHandler = std::function<std::string(PageWindowOp op)>;

class PageView {
 public:
  // `data_dir`: the browser engine's own folder (local storage, caches).
  PageView(const ShellConfig& config, const std::filesystem::path& data_dir,
           CommandDispatcher dispatcher, WindowOpHandler window_ops);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const;
  // Opens the start page.
  void load();
  // Delivers one event (main thread). Held back until the current document's script
  // interface has reported itself.
  void emit(std::string_view name, std::string_view json_payload);

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  void handle_message(const std::string& text, CommandReply reply);
  void deliver(const std::string& script);
  // A traced run prints what the page shows (see kReadyProbe).
  void probe();
  bool trace_ = false;

  const ShellConfig& config_;
  CommandDispatcher dispatcher_;
  WindowOpHandler window_ops_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_ready_ = false;
  std::deque<std::string> pending_;  // scripts of events held back
};

}  // namespace qel
