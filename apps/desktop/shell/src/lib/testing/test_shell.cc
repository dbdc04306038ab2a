// mirn-desktop-test: the real window with a test driver. The page gets
// window.__mirnTest (snapshot, finish, queued dialog answers, simulated file
// drops, the addresses that would have opened), the test script runs once
// the first page has loaded, and files land in the --test-out folder.
// With --hold-bundle the interface's bundle is held back until the window's
// pixels show the page's header (or a minute has passed): first-paint.json
// says whether they did, and first-paint.png shows the header band.
// Never installed; the shipped program has no part of it.
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "lib/events.h"
#include "lib/file_dialog.h"
#include "lib/registry.h"
#include "lib/scheme.h"
#include "lib/shell.h"

namespace mirn::desktop::shell {
namespace {

// Injected into the top frame's main world. Each helper posts {op, value} as JSON text to the
// mirnTest handler and resolves with the parsed reply.
constexpr std::string_view kTestApi = R"JS((() => {
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.mirnTest;
  const call = (op, value) => handler.postMessage(JSON.stringify({ op, value })).then((r) => JSON.parse(r));
  window.__mirnTest = {
    snapshot: (name) => call("snapshot", String(name)),
    finish: (result) => call("finish", result === undefined ? null : result),
    queueDialog: (answer) => call("queueDialog", answer),
    drop: (uris) => call("drop", uris),
    opened: () => call("opened", null),
  };
})();)JS";

// The colours of the page's background and ink.
constexpr guint8 kBackgroundRgb[] = {0xf3, 0xf0, 0xea};
// Ink and background colours are matched exactly on the first three bytes of each pixel.
constexpr guint8 kInkRgb[] = {0x1a, 0x1f, 0x1c};
// Height of the band at the top of the window that on_paint_poll scans.
constexpr int kHeaderRows = 60;
constexpr guint kPaintPollMs = 100;
// 600 polls at 100 ms come to 60 seconds before the bundle is released anyway.
constexpr int kPaintPolls = 600;  // a minute: a loaded machine paints late
// A script this large is the interface bundle, not a loader.
constexpr std::size_t kBundleBytes = 64 * 1024;

// Implements every shell hook: queued answers stand in for dialogs and file pickers, external
// addresses are recorded, and, with hold_bundle, large scripts are held until the header has
// painted.
class TestShell final : public ShellExtension {
 public:
  TestShell(std::string script, std::filesystem::path out, bool hold_bundle)
      : script_(std::move(script)), out_(std::move(out)), holding_(hold_bundle) {}

  // Starts the paint poll when holding, and registers mirnTest in the default world, where the
  // injected kTestApi posts to it.
  void view_created(WebKitWebView* view, WebKitUserContentManager* content) override {
    view_ = view;
    if (holding_) g_timeout_add(kPaintPollMs, on_paint_poll, this);
    // Scripts stand in for the user's clicks on links that open new windows.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
    WebKitUserScript* api = webkit_user_script_new(std::string(kTestApi).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, api);
    webkit_user_script_unref(api);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "mirnTest", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::mirnTest", G_CALLBACK(on_test_message), this);
  }

  // The shell calls this only after the first finished load, so the test script runs once.
  void page_loaded(WebKitWebView* view) override {
    webkit_web_view_evaluate_javascript(view, script_.c_str(), -1, nullptr, "test-script", nullptr, nullptr, nullptr);
  }

  // Uses the next queued answer: a confirm is accepted only by a boolean true, so an empty queue
  // (null) declines it. Other dialogs close with no further input, and returning true keeps
  // WebKit's dialog from showing.
  bool script_dialog(WebKitScriptDialog* dialog) override {
    const Json answer = take_answer();
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, answer.is_boolean() && answer.get<bool>());
    return true;
  }

  // Never returns nullopt, so the real file dialog never shows. A non-array answer gives an empty
  // list, and non-strings are skipped: ["a", 3, "b"] gives a and b.
  std::optional<std::vector<std::string>> pick_files() override {
    const Json answer = take_answer();
    std::vector<std::string> paths;
    if (answer.is_array())
      for (const Json& p : answer)
        if (p.is_string()) paths.push_back(p.get<std::string>());
    return paths;
  }

  // Records every address and claims it, so the system browser is never started during a test.
  bool open_external(const std::string& uri) override {
    opened_.push_back(uri);
    return true;
  }

  // Only .js requests whose served body is at least 64 KiB are held, and only while holding. The
  // size comes from serving the request once here, just to measure it.
  bool defer_request(const std::string& uri, std::function<void()> serve) override {
    if (!holding_ || !uri.ends_with(".js") || serve_scheme(uri, MIRN_VENDOR_ORIGIN).body.size() < kBundleBytes)
      return false;
    held_.push_back(std::move(serve));
    return true;
  }

 private:
  // First in, first out; null when nothing is queued.
  Json take_answer() {
    if (answers_.empty()) return nullptr;
    Json answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  static void reply_json(WebKitScriptMessageReply* reply, JSCContext* context, const Json& value) {
    JSCValue* text = jsc_value_new_string(context, json::compact(value).c_str());
    webkit_script_message_reply_return_value(reply, text);
    g_object_unref(text);
  }

  // Parses {op, value} and replies to each op; text that doesn't parse, a non-object and an
  // unknown op each get an error reply. A missing op reads as "" and counts as unknown.
  static gboolean on_test_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
    auto* shell = static_cast<TestShell*>(self);
    gchar* text = jsc_value_to_string(value);
    Json message;
    const bool parsed = json::try_parse(text ? text : "", &message);
    g_free(text);
    JSCContext* context = jsc_value_get_context(value);
    if (!parsed || !message.is_object()) {
      webkit_script_message_reply_return_error_message(reply, "bad test message");
      return TRUE;
    }
    const std::string op = message.value("op", "");
    const Json& arg = message["value"];
    if (op == "snapshot") {
      shell->snapshot(arg.is_string() ? arg.get<std::string>() : "snapshot", reply, context);
    } else if (op == "finish") {
      shell->finish(arg);
      reply_json(reply, context, nullptr);
    } else if (op == "queueDialog") {
      shell->answers_.push_back(arg);
      reply_json(reply, context, nullptr);
    } else if (op == "drop") {
      std::vector<std::string> uris;
      if (arg.is_array())
        for (const Json& u : arg)
          if (u.is_string()) uris.push_back(u.get<std::string>());
      // The same way a real drop reaches the page.
      emit_event(shell->view_, std::string(kDragDropEvent), drag_drop_payload("drop", uris));
      reply_json(reply, context, nullptr);
    } else if (op == "opened") {
      reply_json(reply, context, Json(shell->opened_));
    } else {
      webkit_script_message_reply_return_error_message(reply, "unknown test operation");
    }
    return TRUE;
  }

  // Owns a reply reference and a context reference until on_snapshot releases them and deletes the
  // request.
  struct SnapshotRequest {
    TestShell* shell;
    std::string name;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };

  void snapshot(std::string name, WebKitScriptMessageReply* reply, JSCContext* context) {
    auto* request = new SnapshotRequest{this, std::move(name), webkit_script_message_reply_ref(reply),
                                        JSC_CONTEXT(g_object_ref(context))};
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 on_snapshot, request);
  }

  // A failed snapshot rejects the call. Otherwise it writes <out>/<name>.png and replies with the
  // path, the size and whether the write succeeded.
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<SnapshotRequest*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!surface) {
      webkit_script_message_reply_return_error_message(request->reply, error ? error->message : "snapshot failed");
      g_clear_error(&error);
    } else {
      const auto path = request->shell->out_ / (request->name + ".png");
      const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
      Json answer = {{"path", path.string()},
                     {"width", cairo_image_surface_get_width(surface)},
                     {"height", cairo_image_surface_get_height(surface)},
                     {"written", written}};
      reply_json(request->reply, request->context, answer);
      cairo_surface_destroy(surface);
    }
    webkit_script_message_reply_unref(request->reply);
    g_object_unref(request->context);
    delete request;
  }

  // While the bundle is held: do the window's own pixels show the header?
  static gboolean on_paint_poll(gpointer self) {
    auto* shell = static_cast<TestShell*>(self);
    if (!shell->holding_) return G_SOURCE_REMOVE;
    if (++shell->polls_ > kPaintPolls) {
      shell->release_bundle(false, 0, 0);
      return G_SOURCE_REMOVE;
    }
    GdkWindow* window = shell->view_ ? gtk_widget_get_window(GTK_WIDGET(shell->view_)) : nullptr;
    // A window not yet shown is tried again on the next poll.
    if (!window || !gdk_window_is_viewable(window)) return G_SOURCE_CONTINUE;
    const int width = gdk_window_get_width(window);
    const int rows = std::min(kHeaderRows, gdk_window_get_height(window));
    GdkPixbuf* shot = rows > 0 ? gdk_pixbuf_get_from_window(window, 0, 0, width, rows) : nullptr;
    if (!shot) return G_SOURCE_CONTINUE;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guint8* pixels = gdk_pixbuf_read_pixels(shot);
    int background = 0, ink = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
      for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
        const guint8* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
        background += std::equal(p, p + 3, kBackgroundRgb);
        ink += std::equal(p, p + 3, kInkRgb);
      }
    }
    if (background > 2000 && ink > 20) {
      gdk_pixbuf_save(shot, (shell->out_ / "first-paint.png").c_str(), "png", nullptr, nullptr);
      shell->release_bundle(true, background, ink);
    }
    g_object_unref(shot);
    return shell->holding_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // Clears holding_ first, which stops further deferral and ends the poll, then records the
  // outcome in first-paint.json and serves each held request once.
  void release_bundle(bool painted, int background, int ink) {
    holding_ = false;
    std::ofstream(out_ / "first-paint.json")
        << json::compact(
               Json{{"painted", painted}, {"heldScripts", held_.size()}, {"background", background}, {"ink", ink}})
        << "\n";
    for (auto& serve : held_) serve();
    held_.clear();
  }

  // Writes result.json and opened.json, then quits the application, which makes run_shell return
  // in main.
  void finish(const Json& result) {
    std::ofstream(out_ / "result.json") << json::pretty(result) << "\n";
    std::ofstream opened(out_ / "opened.json");
    opened << json::pretty(Json(opened_)) << "\n";
    g_application_quit(g_application_get_default());
  }

  std::string script_;
  std::filesystem::path out_;
  WebKitWebView* view_ = nullptr;
  bool holding_ = false;
  int polls_ = 0;
  std::vector<std::function<void()>> held_;
  std::deque<Json> answers_;
  std::vector<std::string> opened_;
};

int usage() {
  std::fprintf(stderr,
               "usage: mirn-desktop-test --test-script FILE --test-out DIR [--test-timeout SECONDS] [--hold-bundle]\n");
  return 2;
}

}  // namespace
}  // namespace mirn::desktop::shell

// --hold-bundle is recognised only as the last argument. The others must come in flag–value pairs,
// so after stripping it argc must be odd: "prog --test-script a --test-out d" gives 5.
int main(int argc, char** argv) {
  using namespace mirn::desktop::shell;
  // A write to a closed pipe then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string script_path, out;
  int timeout = 60;
  bool hold_bundle = false;
  if (argc > 1 && std::string(argv[argc - 1]) == "--hold-bundle") {
    hold_bundle = true;
    --argc;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--test-script") {
      script_path = argv[i + 1];
    } else if (flag == "--test-out") {
      out = argv[i + 1];
    } else if (flag == "--test-timeout") {
      timeout = std::atoi(argv[i + 1]);
    } else {
      return usage();
    }
  }
  if (script_path.empty() || out.empty() || argc % 2 == 0) return usage();
  std::ifstream in(script_path);
  const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A script that cannot be read stops with the usage text, while a clean end of file is accepted.
  if (!in.good() && !in.eof()) return usage();
  std::filesystem::create_directories(out);

  TestShell test(script, out, hold_bundle);
  ShellOptions options;
  options.vendor_origin = MIRN_VENDOR_ORIGIN;
  options.unique = false;  // tests never meet each other, or a running app
  options.extension = &test;
  // A test that never finishes must still end.
  g_timeout_add_seconds(
      static_cast<guint>(timeout > 0 ? timeout : 60),
      [](gpointer) -> gboolean {
        std::fprintf(stderr, "mirn-desktop-test: timed out\n");
        std::_Exit(124);
      },
      nullptr);
  // Runs the real shell with the test hooks and the registry's dispatch, and returns its exit
  // status.
  return run_shell(options, registry_dispatch(shell_file_dialog()));
}
