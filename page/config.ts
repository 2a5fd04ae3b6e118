// The build's default relay, fixed by scripts/build-page.mjs.
declare const __QUON_RELAY_ORIGIN__: string;

/**
 * The relay origin this page was served with: the host writes it into the page's
 * "quon-relay-origin" meta tag (and its security policy), which lets an installed
 * Quon use an office's relay without a rebuild. Else the build's default.
 */
export function servedRelayOrigin(doc: Pick<Document, "querySelector"> | undefined): string {
  const served = doc?.querySelector<HTMLMetaElement>('meta[name="quon-relay-origin"]')?.content;
  return served || __QUON_RELAY_ORIGIN__;
}

/** The relay service's origin, e.g. "https://relay.example.org". */
export const relayOrigin: string = servedRelayOrigin(typeof document === "undefined" ? undefined : document);

/** "wss://host/ws" for an https origin, "ws://host/ws" for a plain one. */
export function relaySocketUrl(origin: string = relayOrigin): string {
  return origin.replace(/^http/, "ws").replace(/\/$/, "") + "/ws";
}
