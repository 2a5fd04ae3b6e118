#pragma once

// Installed at document start: the page's `window.__quonHost` over the
// WebKit message handler "quon", and the entry point the host calls to
// deliver events.
inline constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.quon;
  const listeners = new Map();
  const post = (command, args) => handler.postMessage({ command, args: args ?? {} });
  // Events that arrive before anyone listens (a hook report during the
  // page's start-up) wait for the first listener of their name.
  const unheard = new Map();
  const listen = (event, fn) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(fn);
    const waiting = unheard.get(event);
    if (waiting) {
      unheard.delete(event);
      queueMicrotask(() => { for (const payload of waiting) deliver(event, payload); });
    }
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
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) {
      const waiting = unheard.get(event) ?? [];
      if (waiting.length < 64) waiting.push(payload);
      unheard.set(event, waiting);
      return;
    }
    for (const fn of [...set]) {
      try { fn(payload); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, "__quonDeliver", { value: deliver });
})();)JS";
