// The page's only way to the desktop. The reply-capable message handler
// "mirn" lives in a script world of its own, and the one script of that
// world runs in the top frame only: no script of a child frame can reach the
// handler. That script hands the top frame's page a message port, through
// which the page's bridge sends its calls; events come back through _emit.
#pragma once

#include <string_view>

namespace mirn::desktop::shell {

inline constexpr std::string_view kMessageHandler = "mirn";
inline constexpr std::string_view kBridgeWorld = "mirn-bridge";

// In the bridge's world: relays the calls of the port to the handler.
inline constexpr std::string_view kBridgeRelayScript = R"JS((() => {
  if (window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirn;
  if (!handler) return;
  const channel = new MessageChannel();
  const port = channel.port1;
  port.onmessage = (event) => {
    const call = event.data;
    if (!call || typeof call.id !== "number" || typeof call.message !== "string") return;
    handler.postMessage(call.message).then(
      (reply) => port.postMessage({ id: call.id, reply: String(reply) }),
      (error) => port.postMessage({ id: call.id, error: String((error && error.message) || error) }),
    );
  };
  window.postMessage({ mirnBridgePort: 1 }, "/", [channel.port2]);
})();)JS";

// In the page's world: window.__MIRN_IPC__, speaking through the port.
inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.top !== window || window.__MIRN_IPC__) return;
  let port = null;
  let next = 0;
  const waiting = [];
  const pending = new Map();
  const takePort = (event) => {
    if (port || event.source !== window || !event.data || event.data.mirnBridgePort !== 1 || !event.ports[0]) return;
    event.stopImmediatePropagation();
    window.removeEventListener("message", takePort, true);
    port = event.ports[0];
    port.onmessage = (answer) => {
      const { id, reply, error } = answer.data || {};
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (typeof reply === "string") call.resolve(reply);
      else call.reject(new Error(String(error)));
    };
    for (const call of waiting.splice(0)) port.postMessage(call);
  };
  window.addEventListener("message", takePort, true);
  const send = (message) =>
    new Promise((resolve, reject) => {
      const call = { id: ++next, message };
      pending.set(call.id, { resolve, reject });
      if (port) port.postMessage(call);
      else waiting.push(call);
    });
  const listeners = new Map();
  const ipc = {
    invoke(name, args) {
      let message;
      try {
        message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(new Error("arguments are not JSON: " + e.message));
      }
      return send(message).then((reply) => {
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
