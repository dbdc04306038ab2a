// The script the shell puts into the top frame before the page's own: the
// page's only way to the desktop. Calls go to the reply-capable message
// handler "mirn"; events come back through _emit.
#pragma once

#include <string_view>

namespace mirn::desktop::shell {

inline constexpr std::string_view kMessageHandler = "mirn";

inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.top !== window || window.__MIRN_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirn;
  if (!handler) return;
  const listeners = new Map();
  const ipc = {
    invoke(name, args) {
      let message;
      try {
        message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(new Error("arguments are not JSON: " + e.message));
      }
      return handler.postMessage(message).then((reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
    },
    listen(event, callback) {
      const key = String(event);
      let set = listeners.get(key);
      if (!set) listeners.set(key, (set = new Set()));
      set.add(callback);
      return () => set.delete(callback);
    },
    _emit(event, payload) {
      for (const callback of [...(listeners.get(String(event)) || [])]) {
        try {
          callback(payload);
        } catch (e) {
          console.error(e);
        }
      }
    },
  };
  Object.defineProperty(window, "__MIRN_IPC__", { value: Object.freeze(ipc) });
})();)JS";

}  // namespace mirn::desktop::shell
