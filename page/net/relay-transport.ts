import { FAREWELL, RelayLink } from "./relay-link";
import { SOCKET_OPEN, type RelaySocket, type SocketMessageEvent, type WebSocketConstructor } from "./relay-socket";
import { TransportBase } from "./transport-base";
import { isMessage, type Link, type Message, type PeerDescriptor } from "./types";

/** Who this page is on the relay: sent in every hello. */
export interface RelayIdentity {
  id: string;
  name: string;
  office: string;
  nearby: boolean;
}

const FIRST_BACKOFF_MS = 1000;
const MAX_BACKOFF_MS = 30_000;

/**
 * Peers reached through the relay service: one socket, reopened with a
 * doubling backoff, carrying the roster and every link's messages.
 */
export class RelayTransport extends TransportBase<RelayLink> {
  readonly name = "relay";
  private readonly me: RelayIdentity;
  private ws: RelaySocket | null = null;
  private area: string | null = null;
  // Frames sent while the socket is not open; kept across reconnects.
  private queue: string[] = [];
  private stopped = false;
  private retry: ReturnType<typeof setTimeout> | null = null;
  private backoff = FIRST_BACKOFF_MS;

  constructor(
    private readonly url: string,
    me: RelayIdentity,
    private readonly WSImpl: WebSocketConstructor | undefined = pageWebSocket(),
  ) {
    super();
    this.me = { ...me };
    this.open();
  }

  /** The matching area last named by the service, or null. */
  get where(): string | null {
    return this.area;
  }

  connect(peerId: string): Link {
    return this.addRelayLink(peerId, crypto.randomUUID());
  }

  setOffice(code: string): void {
    this.me.office = code;
    this.sendRaw(this.hello());
  }

  setNearby(on: boolean): void {
    this.me.nearby = on;
    this.sendRaw(this.hello());
  }

  close(): void {
    this.stopped = true;
    if (this.retry !== null) clearTimeout(this.retry);
    this.retry = null;
    this.ws?.close();
    this.endLinks(() => true);
  }

  private open(): void {
    this.retry = null;
    if (this.stopped || !this.WSImpl) return;
    let ws: RelaySocket;
    try {
      ws = new this.WSImpl(this.url);
    } catch {
      this.scheduleRetry();
      return;
    }
    this.ws = ws;
    ws.onopen = () => {
      this.backoff = FIRST_BACKOFF_MS;
      ws.send(JSON.stringify(this.hello()));
      const waiting = this.queue;
      this.queue = [];
      for (const text of waiting) ws.send(text);
    };
    ws.onmessage = (event: SocketMessageEvent) => {
      try {
        this.handleFrame(event.data);
      } catch {
        // A frame that breaks its handling is dropped like an unparsable one.
      }
    };
    ws.onclose = () => {
      if (this.ws === ws) this.ws = null;
      this.setRoster([]);
      this.endLinks(() => true);
      this.peersChanged();
      this.scheduleRetry();
    };
    // The close that follows an error does the work; the listener must exist
    // all the same, since `ws` in Node throws error events nobody listens to.
    ws.onerror = () => {};
  }

  private scheduleRetry(): void {
    if (this.stopped) return;
    this.retry = setTimeout(() => this.open(), this.backoff);
    this.backoff = Math.min(this.backoff * 2, MAX_BACKOFF_MS);
  }

  private hello(): Message {
    const { id, name, office, nearby } = this.me;
    return { t: "hello", id, name, office, nearby: nearby === true };
  }

  private sendRaw(frame: Message): void {
    const text = JSON.stringify(frame);
    if (this.ws && this.ws.readyState === SOCKET_OPEN) this.ws.send(text);
    else this.queue.push(text);
  }

  private handleFrame(text: unknown): void {
    if (typeof text !== "string") return;
    let frame: unknown;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (!isMessage(frame)) return;
    if (frame.t === "peers") this.replaceRoster(frame);
    else if (frame.t === "fwd") this.route(frame);
  }

  private replaceRoster(frame: Message): void {
    if (!Array.isArray(frame.peers)) return;
    const peers = frame.peers.map(toPeer).filter((peer): peer is PeerDescriptor => peer !== null);
    this.setRoster(peers);
    this.area = typeof frame.where === "string" ? frame.where : null;
    // Links to peers who left end without a farewell: the peer is not there to hear it.
    this.endLinks((link) => !this.roster.has(link.peerId));
    this.peersChanged();
  }

  private route(frame: Message): void {
    if (!isMessage(frame.data)) return;
    const sender = String(frame.from);
    const channel = String(frame.cid);
    const existing = this.links.get(linkKey(sender, channel));
    if (frame.data.t === FAREWELL) {
      existing?.remoteClosed();
      return;
    }
    let link = existing;
    if (!link) {
      link = this.addRelayLink(sender, channel);
      this.announce(sender, link);
    }
    link.deliver(frame.data);
  }

  private addRelayLink(peerId: string, channel: string): RelayLink {
    return this.addLink(
      linkKey(peerId, channel),
      (dispose) => new RelayLink(peerId, (to, data) => this.sendRaw({ t: "fwd", to, cid: channel, data }), dispose),
    );
  }
}

function linkKey(peerId: string, channel: string): string {
  return `${peerId}|${channel}`;
}

/** A roster entry from the service, or null when it lacks a string id or name. */
function toPeer(entry: unknown): PeerDescriptor | null {
  if (typeof entry !== "object" || entry === null) return null;
  const { id, name, tier } = entry as Record<string, unknown>;
  if (typeof id !== "string" || typeof name !== "string") return null;
  return typeof tier === "number" ? { id, name, tier } : { id, name };
}

function pageWebSocket(): WebSocketConstructor | undefined {
  return typeof WebSocket === "function" ? WebSocket : undefined;
}
