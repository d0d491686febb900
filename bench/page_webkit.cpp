// The page benchmark's WebKitGTK side: a window of the program's default size (1120x760) with
// one web view that opens the test host's page, runs a script in it once the page has loaded
// and prints the script's answer (a text) to standard output. bench/page_bench.mjs writes the
// script and runs this under a virtual display:
//   page_webkit_bench URL SCRIPT_FILE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Run {
  std::string script;
  bool started = false;
  int status = 1;
};

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "page_webkit_bench: %s\n", error ? error->message : "no answer");
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text ? text : "null");
    std::fflush(stdout);
    g_free(text);
    g_object_unref(value);
    run->status = 0;
  }
  gtk_main_quit();
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (event != WEBKIT_LOAD_FINISHED || run->started) return;
  run->started = true;
  webkit_web_view_call_async_javascript_function(view, run->script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_answer, run);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: page_webkit_bench URL SCRIPT_FILE\n");
    return 2;
  }
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  Run run;
  run.script = text.str();
  if (run.script.empty()) {
    std::fprintf(stderr, "page_webkit_bench: empty script %s\n", argv[2]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 760);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &run);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return run.status;
}
