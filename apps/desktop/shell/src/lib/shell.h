// The desktop window: one WebKitGTK view on the embedded interface, the
// page's only door to the desktop's commands, and the rules of what the page
// may load, open and receive.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "ipc/file_dialog.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace mirn::desktop::shell {

inline constexpr const char* kApplicationId = "com.dorvane.mirn.desktop";
inline constexpr const char* kProgram = "mirn-desktop";
inline constexpr int kStartFailure = 101;

// A command's answer: its value, or its error text.
struct Outcome {
  bool ok = true;
  Json value;
  std::string error;
};

// Answers one call of the page; may run on any thread, once.
using Reply = std::function<void(Outcome)>;
// Handles one message of the page (its JSON text, not yet decoded).
using Dispatch = std::function<void(std::string message, Reply reply)>;

// What a test shell changes; the shipped program has none of it.
class ShellExtension {
 public:
  virtual ~ShellExtension() = default;
  virtual void view_created(WebKitWebView* view, WebKitUserContentManager* content) = 0;
  virtual void page_loaded(WebKitWebView* view) = 0;
  // True when it answered the page's alert or confirm itself.
  virtual bool script_dialog(WebKitScriptDialog* dialog) = 0;
  // A list answers a file dialog without showing it; nullopt shows it.
  virtual std::optional<std::vector<std::string>> pick_files() = 0;
  // True when it took the address instead of the system browser.
  virtual bool open_external(const std::string& uri) = 0;
  // True when it will call serve itself, later, to answer a request of the
  // app's scheme; false serves it at once.
  virtual bool defer_request(const std::string& uri, std::function<void()> serve) = 0;
};

struct ShellOptions {
  std::string start_uri = "mirn://app/index.html";
  std::string vendor_origin;
  // A development server (debug builds only): loaded instead of the embedded
  // interface, and trusted like it.
  std::string dev_origin;
  bool developer_extras = false;
  bool unique = true;  // one window per user session, where there is a bus
  ShellExtension* extension = nullptr;
};

// Runs the application until its window closes: 0, or kStartFailure after
// one line "mirn-desktop: …" on standard error.
int run_shell(const ShellOptions& options, Dispatch dispatch);

// Shows the native file dialog from any thread but the main one and waits
// for the user's choice; nullopt for a cancel. Valid while the main loop runs.
std::optional<std::vector<PickedFile>> pick_files(const FileDialogRequest& request);

// Opens an https or mailto address in the system browser; false (with a line
// on standard error) for any other address.
bool open_external(const std::string& uri);

// Runs fn on the main loop (from any thread).
void post_to_main(std::function<void()> fn);

// Sends an event to the page.
void emit_event(WebKitWebView* view, const std::string& name, const Json& payload);

}  // namespace mirn::desktop::shell
