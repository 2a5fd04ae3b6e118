// What the matchmaker and the match code see of the network: peers reached
// through a transport, and links that carry JSON messages to one of them.

/** One JSON message between peers; `t` names its type. */
export type Message = { t: string; [member: string]: unknown };

/** A reachable peer; `tier` comes from the relay only, lower meaning closer. */
export interface PeerDescriptor {
  id: string;
  name: string;
  tier?: number;
}

/** A two-way channel of messages to one peer. It closes once and stays closed. */
export interface Link {
  readonly closed: boolean;
  /** Does nothing once the link is closed. */
  send(message: Message): void;
  /** Every subscriber receives every incoming message, in arrival order. */
  onMessage(callback: (message: Message) => void): void;
  /** Called once when the link ends, whichever side ended it (a local close too). */
  onClose(callback: () => void): void;
  close(): void;
}

export type TransportName = "lan" | "relay";

/** One way of reaching peers: a roster, outbound links and announced inbound ones. */
export interface Transport {
  readonly name: TransportName;
  /** The peers now in the roster, in roster order. */
  peers(): PeerDescriptor[];
  /** The one receiver of links that peers open; a later call replaces it. */
  onInbound(callback: (peer: PeerDescriptor, link: Link) => void): void;
  /** Called without arguments after each roster change. */
  onPeersChanged(callback: () => void): void;
  /** Returns at once; a failure shows only as the link closing. */
  connect(peerId: string): Link;
  close(): void;
}

/** A parsed JSON value that can travel as a message: an object with a string `t`. */
export function isMessage(value: unknown): value is Message {
  return typeof value === "object" && value !== null && !Array.isArray(value) && typeof (value as { t?: unknown }).t === "string";
}
