// The page's only way to the native host: named commands with one JSON
// argument object, and named events with JSON payloads. Page modules take a
// `Host` so tests can hand them a fake one.

export interface Host {
  /** Runs a host command; rejects with the host's error text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Subscribes to a host event; returns the unsubscribe function. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** The "quon" URLs this process was launched with; answers once, then null. */
  launchUrls(): Promise<string[] | null>;
  /** URLs forwarded by a second launch while this copy runs. */
  onOpenUrls(handler: (urls: string[]) => void): () => void;
  /** Starts the native window drag under the pointer. */
  startDrag(): Promise<void>;
}

declare global {
  interface Window {
    __quonHost?: Host;
  }
}

/** The host object installed by the native shell (or a test's fake) before the page runs. */
export function nativeHost(): Host {
  const host = window.__quonHost;
  if (!host) throw new Error("Quon host bridge is missing");
  return host;
}
