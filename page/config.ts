// Build settings, fixed by scripts/build-page.mjs.
declare const __QUON_RELAY_ORIGIN__: string;

/** The relay service's origin, e.g. "https://relay.example.org". */
export const relayOrigin: string = __QUON_RELAY_ORIGIN__;

/** "wss://host/ws" for an https origin, "ws://host/ws" for a plain one. */
export function relaySocketUrl(origin: string = relayOrigin): string {
  return origin.replace(/^http/, "ws").replace(/\/$/, "") + "/ws";
}
