/*
 * Runs a GTK application whose one window holds a single WebKit view, serves the app's own scheme
 * to it, and carries JSON calls between the page and a Dispatch function. run_shell makes the data
 * and cache folders, builds the application and runs its loop; the first activate calls
 * create_window, which builds the web context, the bridge scripts, the view and its signal
 * handlers, then loads the start page. Calls from the page enter on_message, go to dispatch, and
 * come back through post_to_main to answer, which drops them if the page has changed since. The
 * policy handlers keep the view on app pages and send everything else to open_external, and file
 * drags become page events. All callbacks reach their shared state through g_shell, and the
 * optional extension hooks let a test shell take over dialogs, links, file picks and scheme
 * requests.
 */
#include "lib/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <memory>
#include <string_view>

#include "lib/bridge_script.h"
#include "lib/events.h"
#include "lib/file_dialog.h"
#include "lib/registry.h"
#include "lib/scheme.h"

namespace mirn::desktop::shell {
namespace {

// A message larger than this is refused before it is decoded.
constexpr std::size_t kMaxMessageBytes = 17u * 1024 * 1024;
// Added to or taken from the zoom level per key press; zoom_by turns 1.0 into 1.1 on zoom-in.
constexpr double kZoomStep = 0.1;

// Prints one "program: reason" line on standard error; run_shell and make_folder call it just
// before returning kStartFailure.
void start_failure(const std::string& what) { std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str()); }

// Addresses and names reach standard error quoted, on one line.
std::string one_line(std::string_view text) {
  // Escapes quotes and backslashes, writes bytes below 0x20 as \xNN, and wraps the result in
  // quotes, so the text can't break the log line: a"b plus a newline becomes "a\"b\x0a".
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Shared by every callback through g_shell; run_shell fills options and dispatch before the loop
// starts, and create_window fills window and view.
struct Shell {
  ShellOptions options;
  Dispatch dispatch;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  // Null until create_window runs, and again after run_shell returns; on_message refuses calls
  // while it is null.
  WebKitWebView* view = nullptr;
  // Raised at every new document: replies to an older page are dropped.
  unsigned page = 0;
  // Makes page_loaded run only for the first finished load.
  bool loaded_once = false;
  // True from the first file-offering drag-motion until the leave or drop is handled; on_drag_drop
  // ignores drops that didn't start this way.
  bool dragging_files = false;
  // True between on_drag_drop asking for the data and on_drag_data_received getting it; the
  // deferred leave checks it so that a drop is not reported as a leave.
  bool dropping = false;
  // Id of the idle source that will report a leave, or 0 when none is pending;
  // cancel_pending_leave removes it.
  guint leave_source = 0;
};

// Set once by run_shell to its static Shell; the signal handlers get no user data, so this is how
// they reach the shared state.
Shell* g_shell = nullptr;

// The app's own pages: the embedded interface, or a debug build's server.
bool is_app_page(std::string_view uri) {
  // Embedded pages are recognised by their scheme-and-host prefix.
  if (uri.starts_with("mirn://app/")) return true;
  const std::string& dev = g_shell->options.dev_origin;
  return !dev.empty() && uri.starts_with(dev);
}

// --- the scheme ----------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request) {
  // The reply is built from the request's address and the vendor origin; its status, type and
  // extra headers are copied into the WebKit response.
  const SchemeReply reply = serve_scheme(webkit_uri_scheme_request_get_uri(request), g_shell->options.vendor_origin);
  GInputStream* stream = g_memory_input_stream_new_from_data(reply.body.data(), reply.body.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, reply.body.size());
  // Any status other than 200 gets the reason text "Not Found".
  webkit_uri_scheme_response_set_status(response, reply.status, reply.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, reply.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Content-Type is appended after the reply's own headers.
  soup_message_headers_append(headers, "Content-Type", reply.mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response and the stream are released here once the request has been finished with them.
  g_object_unref(response);
  g_object_unref(stream);
}

// Registered as the scheme handler in make_context. An extension may hold the request and finish
// it later, so an extra reference keeps it alive until the deferred callback runs; if the
// extension declines, that reference is dropped at once and the request is served now.
void serve_request(WebKitURISchemeRequest* request, gpointer) {
  if (g_shell->options.extension) {
    g_object_ref(request);
    const bool deferred =
        g_shell->options.extension->defer_request(webkit_uri_scheme_request_get_uri(request), [request] {
          finish_request(request);
          g_object_unref(request);
        });
    if (deferred) return;
    g_object_unref(request);
  }
  finish_request(request);
}

// --- calls from the page -------------------------------------------------

struct PendingReply {
  // A reference taken in on_message and released in answer.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // The value of Shell::page when the call arrived; answer compares it with the current value.
  unsigned page;
};

// Runs on the main loop after dispatch replies. The text goes back only if no new document has
// been committed since the call; both references are released in either case, so each pending
// reply must be answered exactly once.
void answer(const std::shared_ptr<PendingReply>& pending, const Outcome& outcome) {
  if (g_shell && pending->page == g_shell->page) {
    const std::string text = reply_text(outcome);
    JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  }
  // A reply to a page that has gone is dropped.
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
}

// The page's call fails with the given text rather than getting a value.
void refuse_message(WebKitScriptMessageReply* reply, const char* why) {
  webkit_script_message_reply_return_error_message(reply, why);
}

// Checks run in a fixed order: the view must show an app page, the value must be a string, and the
// string must fit under kMaxMessageBytes, which is 17 × 1024 × 1024 = 17,825,792 bytes. Only then
// is the text copied and handed to dispatch. Returning TRUE tells WebKit the reply is handled
// here, including every refusal.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // Only the main view, and only while it shows the app's own pages.
  const char* uri = g_shell->view ? webkit_web_view_get_uri(g_shell->view) : nullptr;
  if (!uri || !is_app_page(uri)) {
    refuse_message(reply, "calls are accepted only from the app's own pages");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    refuse_message(reply, "a call must be a JSON object text");
    return TRUE;
  }
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size > kMaxMessageBytes) {
    g_bytes_unref(bytes);
    refuse_message(reply, "message too large (over 17 MiB)");
    return TRUE;
  }
  // A null data pointer, as for an empty string, becomes an empty message of size 0.
  std::string message(data ? data : "", size);
  g_bytes_unref(bytes);

  // The reply and context references are kept past this handler's return, because dispatch may
  // answer later and on another thread.
  auto pending = std::make_shared<PendingReply>(PendingReply{
      webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), g_shell->page});
  g_shell->dispatch(std::move(message), [pending](Outcome outcome) {
    // Reply may be called on any thread, so the answer moves to the main loop before touching
    // WebKit.
    post_to_main([pending, outcome = std::move(outcome)] { answer(pending, outcome); });
  });
  return TRUE;
}

// --- navigation and links ------------------------------------------------

void launch_external(const std::string& uri) {
  // An extension that takes the address stops the system launch.
  if (g_shell->options.extension && g_shell->options.extension->open_external(uri)) return;
  // Launched asynchronously with no callback, so a launch failure is not reported here.
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// Response decisions return FALSE, which leaves them to WebKit's default. A navigation action is
// allowed when frame_may_load accepts the address or it is an app page. Everything else, including
// new-window actions, is ignored and passed to open_external, which refuses and logs the addresses
// it won't open.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (frame_may_load(uri) || is_app_page(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Links and new windows leave the app through the system browser.
  open_external(uri);
  return TRUE;
}

// window.open never makes a second view: the address goes to the browser.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // Returning null means WebKit creates no new view.
  open_external(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

// Keeps only the menu's editing entries (and the inspector in debug builds).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // The stock actions the menu may keep; any item whose action is missing from this list is
  // removed.
  static constexpr WebKitContextMenuAction kKept[] = {
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
  };
  // Walks a copy of the item list, because removing items from the menu changes the menu's own
  // list during the walk.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const bool keep = std::find(std::begin(kKept), std::end(kKept), action) != std::end(kKept) ||
                      (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT && g_shell->options.developer_extras);
    if (!keep) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // When nothing is left, TRUE suppresses the menu instead of showing an empty one.
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: show nothing
}

// FALSE, with no extension or when it declines, lets WebKit show its own dialog.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  return g_shell->options.extension && g_shell->options.extension->script_dialog(dialog);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Each committed load is a new document, so replies still pending for the old one are dropped by
  // answer.
  if (event == WEBKIT_LOAD_COMMITTED) ++g_shell->page;
  if (event == WEBKIT_LOAD_FINISHED && !g_shell->loaded_once) {
    g_shell->loaded_once = true;
    if (g_shell->options.extension) g_shell->options.extension->page_loaded(view);
  }
}

// Logs the reason and returns FALSE, so the view stays empty; any reason other than a crash is
// reported as out of memory.
gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "%s: the page's process ended (%s)\n", kProgram,
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
  return FALSE;
}

// --- dropped files -------------------------------------------------------
// A file dropped on the window is never opened as a page: its path goes to
// the page as a mirn://drag-drop event. Other drags stay WebKit's.

bool offers_files(GdkDragContext* context) {
  // Looks only for a text/uri-list target; a drag that doesn't offer one is left to WebKit's own
  // handling.
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
    const bool uris = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (uris) return true;
  }
  return false;
}

void cancel_pending_leave() {
  // Clears a pending leave report; calling it when none is pending is harmless.
  if (g_shell->leave_source) g_source_remove(g_shell->leave_source);
  g_shell->leave_source = 0;
}

// Accepts file drags as copies, cancels any leave waiting from an earlier moment of the same drag,
// and sends "over" only once per drag. Returning TRUE keeps WebKit's own drag-motion handling out.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!offers_files(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  cancel_pending_leave();
  if (!g_shell->dragging_files) {
    g_shell->dragging_files = true;
    emit_event(g_shell->view, std::string(kDragDropEvent), drag_drop_payload("over", {}));
  }
  return TRUE;
}

// GTK sends a leave before every drop: the leave counts only when no drop
// follows it at once.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer) {
  if (!g_shell->dragging_files) return;
  // Stops WebKit's own leave handler, which would otherwise see this leave.
  g_signal_stop_emission_by_name(g_shell->view, "drag-leave");
  cancel_pending_leave();
  // The leave is reported from an idle callback. If a drop has arrived by then, or the drag has
  // already ended, nothing is sent.
  g_shell->leave_source = g_idle_add(
      [](gpointer) -> gboolean {
        g_shell->leave_source = 0;
        if (g_shell->dropping || !g_shell->dragging_files) return G_SOURCE_REMOVE;
        g_shell->dragging_files = false;
        emit_event(g_shell->view, std::string(kDragDropEvent), drag_drop_payload("leave", {}));
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Only drags that on_drag_motion accepted are taken. Setting dropping and requesting the URI list
// hands the rest to on_drag_data_received, and the pending leave is cancelled so it never fires.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!g_shell->dragging_files || !offers_files(context)) return FALSE;
  cancel_pending_leave();
  g_shell->dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                           gpointer) {
  // Data that this shell did not request is left to WebKit.
  if (!g_shell->dropping) return;
  g_shell->dropping = false;
  g_shell->dragging_files = false;
  std::vector<std::string> uris;
  // A drop with no URIs still sends a "drop" event, with an empty list.
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  emit_event(g_shell->view, std::string(kDragDropEvent), drag_drop_payload("drop", uris));
  gtk_drag_finish(context, TRUE, FALSE, time);
  // Stops WebKit from handling the same data, which would load the dropped file as a page.
  g_signal_stop_emission_by_name(g_shell->view, "drag-data-received");
}

// --- window and keys -----------------------------------------------------

void zoom_by(double step) {
  // A step of 0 resets the level to 1.0; otherwise the step is added and the result is held in
  // 0.5–3.0, so 2.95 + 0.1 gives 3.0.
  const double level = step == 0 ? 1.0 : webkit_web_view_get_zoom_level(g_shell->view) + step;
  webkit_web_view_set_zoom_level(g_shell->view, std::clamp(level, 0.5, 3.0));
}

// Registers a parameterless action; the map keeps its own reference, so the local one is released.
void add_action(GActionMap* map, const char* name, void (*activate)(GSimpleAction*, GVariant*, gpointer)) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(activate), nullptr);
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
}

// Each action is named "app.<name>" here because it is added to the application's action map; each
// array of key names must end with a null.
void install_shortcuts(GtkApplication* app) {
  auto* map = G_ACTION_MAP(app);
  add_action(map, "quit", [](GSimpleAction*, GVariant*, gpointer) { gtk_window_close(g_shell->window); });
  add_action(map, "zoom-in", [](GSimpleAction*, GVariant*, gpointer) { zoom_by(kZoomStep); });
  add_action(map, "zoom-out", [](GSimpleAction*, GVariant*, gpointer) { zoom_by(-kZoomStep); });
  add_action(map, "zoom-reset", [](GSimpleAction*, GVariant*, gpointer) { zoom_by(0); });
  // No reload key: a reload would lose every screen's state.
  static const char* kQuit[] = {"<Control>q", "<Control>w", nullptr};
  static const char* kIn[] = {"<Control>equal", "<Control>plus", "<Control>KP_Add", nullptr};
  static const char* kOut[] = {"<Control>minus", "<Control>KP_Subtract", nullptr};
  static const char* kReset[] = {"<Control>0", "<Control>KP_0", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", kQuit);
  gtk_application_set_accels_for_action(app, "app.zoom-in", kIn);
  gtk_application_set_accels_for_action(app, "app.zoom-out", kOut);
  gtk_application_set_accels_for_action(app, "app.zoom-reset", kReset);
}

// The page's background: the window shows it from its first frame on, before
// the page has painted anything.
constexpr GdkRGBA kPageBackground = {0xf3 / 255.0, 0xf0 / 255.0, 0xea / 255.0, 1.0};

// The relay script runs in the isolated bridge world and the page script in the page's own world,
// both in the top frame at document start. The message handler exists only in the bridge world, so
// page code can reach on_message only through the relay.
void add_bridge(WebKitUserContentManager* content) {
  const std::string world(kBridgeWorld);
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(std::string(kBridgeRelayScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(relay);
  WebKitUserScript* page =
      webkit_user_script_new(std::string(kBridgeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(page);
  // Registered in the bridge's world only, where no child frame runs a script.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, std::string(kMessageHandler).c_str(),
                                                                         world.c_str());
  // The "::mirn" detail must match the handler name registered just above, or on_message never
  // runs.
  g_signal_connect(content, "script-message-with-reply-received::mirn", G_CALLBACK(on_message), nullptr);
}

// The data and cache folders are the ones run_shell created before starting. The context holds the
// data manager, so the local reference is released.
WebKitWebContext* make_context() {
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + kProgram;
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + kProgram;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // serve_request answers every request for the app's scheme; the literal "mirn" below has to name
  // the same scheme.
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), serve_request, nullptr, nullptr);
  // Without these, module scripts, isSecureContext and storage fail.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "mirn");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "mirn");
  return context;
}

// Builds the view from the context, the bridge and the settings, and releases the local references
// after g_object_new because the view holds its own. The handlers and the extension hook are set
// up before the window is shown and the first load starts, so the first document already meets
// them. The dev origin, when set, is loaded in place of start_uri.
void create_window(GtkApplication* app) {
  WebKitWebContext* context = make_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_bridge(content);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, g_shell->options.developer_extras);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_shell->view = view;
  webkit_web_view_set_background_color(view, &kPageBackground);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  if (g_shell->options.extension) g_shell->options.extension->view_created(view, content);

  GtkWidget* window = gtk_application_window_new(app);
  g_shell->window = GTK_WINDOW(window);
  gtk_window_set_title(g_shell->window, "Mirn");
  gtk_window_set_default_size(g_shell->window, 1024, 720);
  gtk_window_set_icon_name(g_shell->window, kApplicationId);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  const std::string& dev = g_shell->options.dev_origin;
  webkit_web_view_load_uri(view, dev.empty() ? g_shell->options.start_uri.c_str() : dev.c_str());
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// With a unique application, a later start reaches this running instance, which raises its window
// instead of making a second one.
void on_activate(GtkApplication* app, gpointer) {
  // A second start presents the window that is already open.
  if (g_shell->window) {
    gtk_window_present(g_shell->window);
    return;
  }
  create_window(app);
}

bool make_folder(const std::string& path) {
  // Creates the folder and its parents with owner-only permissions, then checks that it is
  // writable; errno holds the error from whichever call failed.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0 || g_access(path.c_str(), W_OK) != 0) {
    start_failure("cannot use the data folder " + one_line(path) + ": " + g_strerror(errno));
    return false;
  }
  return true;
}

// A unique application must register on the session bus. If registration fails, a non-unique one
// is returned in its place.
GtkApplication* make_application(bool unique) {
  GtkApplication* app =
      gtk_application_new(kApplicationId, unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
  if (!unique) return app;
  GError* error = nullptr;
  if (g_application_register(G_APPLICATION(app), nullptr, &error)) return app;
  // No session bus: every start gets its own window.
  g_clear_error(&error);
  g_object_unref(app);
  return gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
}

}  // namespace

// Boxes fn on the heap for the default main context. The destroy callback deletes the box after it
// has run once, since the source callback returns G_SOURCE_REMOVE.
void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Does nothing for a null view. The name and the compactly encoded payload are passed as named
// string arguments to kEmitFunction, and the script's result is not awaited.
void emit_event(WebKitWebView* view, const std::string& name, const Json& payload) {
  if (!view) return;
  const std::string body(kEmitFunction);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(json::compact(payload).c_str()));
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

// Checks the address on the calling thread and returns at once; the launch itself is posted to the
// main loop, so this may be called from any thread.
bool open_external(const std::string& uri) {
  if (!opens_externally(uri)) {
    std::fprintf(stderr, "%s: refused to open %s\n", kProgram, one_line(uri).c_str());
    return false;
  }
  post_to_main([uri] { launch_external(uri); });
  return true;
}

// Blocks the calling thread on the future until the main loop sets the promise. It must not run on
// the main thread, which would block the very loop that shows the dialog. The promise lives on
// this stack frame, which stays alive because answer.get() doesn't return before set_value.
std::optional<std::vector<PickedFile>> pick_files(const FileDialogRequest& request) {
  using Choice = std::optional<std::vector<PickedFile>>;
  std::promise<Choice> chosen;
  auto answer = chosen.get_future();
  post_to_main([&] {
    if (g_shell && g_shell->options.extension) {
      // An extension's list answers without a dialog; each path becomes a PickedFile.
      if (auto queued = g_shell->options.extension->pick_files()) {
        std::vector<PickedFile> files;
        for (std::string& path : *queued) files.push_back(PickedFile{std::move(path)});
        chosen.set_value(std::move(files));
        return;
      }
    }
    GtkFileChooserNative* dialog = new_file_chooser(request, g_shell ? g_shell->window : nullptr);
    // The dialog answers through the main loop; nothing here waits for it.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       Choice choice;
                       // Anything but accept, such as a cancel or a closed dialog, yields nullopt.
                       if (response == GTK_RESPONSE_ACCEPT) choice = chosen_files(GTK_FILE_CHOOSER(d));
                       static_cast<std::promise<Choice>*>(data)->set_value(std::move(choice));
                       g_object_unref(d);
                     }),
                     &chosen);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return answer.get();
}

// Checks the display, then makes both folders, and fails with kStartFailure before creating any
// window. The static Shell outlives the loop so late callbacks can still use g_shell. After the
// loop view and window are cleared, so later page calls are refused.
int run_shell(const ShellOptions& options, Dispatch dispatch) {
  if (!gtk_init_check(nullptr, nullptr)) {
    start_failure("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    return kStartFailure;
  }
  for (const char* base : {g_get_user_data_dir(), g_get_user_cache_dir()}) {
    if (!make_folder(std::string(base) + "/" + kProgram)) return kStartFailure;
  }
  static Shell shell;
  shell.options = options;
  shell.dispatch = std::move(dispatch);
  g_shell = &shell;
  shell.app = make_application(options.unique);
  install_shortcuts(shell.app);
  g_signal_connect(shell.app, "activate", G_CALLBACK(on_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(shell.app), 0, nullptr);
  g_object_unref(shell.app);
  shell.view = nullptr;
  shell.window = nullptr;
  return status;
}

}  // namespace mirn::desktop::shell
