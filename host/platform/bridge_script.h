#pragma once

// Installed at document start: the page's `window.__quonHost` over the
// WebKit message handler "quon", and the entry point the host calls to
// deliver events.
inline constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.quon;
  const listeners = new Map();
  const post = (command, args) => handler.postMessage({ command, args: args ?? {} });
  const listen = (event, fn) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(fn);
    return () => { set.delete(fn); };
  };
  const host = Object.freeze({
    invoke: (command, args) => post(command, args),
    listen,
    launchUrls: () => post("__launch_urls"),
    onOpenUrls: (fn) => listen("__open-urls", fn),
    startDrag: () => post("__start_drag"),
  });
  Object.defineProperty(window, "__quonHost", { value: host });
  Object.defineProperty(window, "__quonDeliver", {
    value: (event, payload) => {
      for (const fn of [...(listeners.get(event) ?? [])]) {
        try { fn(payload); } catch (error) { console.error(error); }
      }
    },
  });
})();)JS";
