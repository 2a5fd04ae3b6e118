import { LinkBase } from "../link-base";
import { TransportBase } from "../transport-base";
import type { Link, Message, PeerDescriptor, TransportName } from "../types";

/**
 * What is in flight between in-memory links, in sending order. A manual wire
 * delivers only on `flush`, so tests under fake timers choose when messages
 * arrive without moving the clock; an automatic one delivers on the next
 * turn of the event loop.
 */
export class Wire {
  private readonly queue: (() => void)[] = [];

  constructor(private readonly auto = false) {}

  carry(step: () => void): void {
    this.queue.push(step);
    if (this.auto) setTimeout(() => this.flush(), 0);
  }

  /** Delivers everything in flight, and what that makes the receivers send, until nothing is left. */
  flush(): void {
    for (let step = this.queue.shift(); step; step = this.queue.shift()) step();
  }
}

/** One end of an in-memory link. Messages pass through JSON on the way, as over a network. */
export class MemoryLink extends LinkBase {
  partner: MemoryLink | null = null;
  /** Everything this end sent, in order. */
  readonly sent: Message[] = [];

  constructor(
    private readonly wire: Wire,
    dispose: () => void = () => {},
  ) {
    super(dispose);
  }

  send(message: Message): void {
    if (this.closed) return;
    this.sent.push(message);
    const text = JSON.stringify(message);
    const partner = this.partner;
    this.wire.carry(() => partner?.receive(JSON.parse(text)));
  }

  /** Delivers a message as if the other end had sent it. */
  inject(message: unknown): void {
    this.receive(message as Message);
  }

  protected farewell(): void {
    const partner = this.partner;
    this.wire.carry(() => partner?.remoteClosed());
  }
}

/** Two connected ends; by default they deliver by themselves. */
export function linkPair(wire = new Wire(true)): [MemoryLink, MemoryLink] {
  const a = new MemoryLink(wire);
  const b = new MemoryLink(wire);
  a.partner = b;
  b.partner = a;
  return [a, b];
}

/**
 * Transports of one kind that reach each other in memory. Rosters are set by
 * the test, so a roster may name peers that are not on the network: links to
 * them stay open and unanswered.
 */
export class MemoryNetwork {
  readonly nodes = new Map<string, MemoryTransport>();

  constructor(
    readonly name: TransportName = "relay",
    readonly wire = new Wire(),
  ) {}

  join(id: string): MemoryTransport {
    const transport = new MemoryTransport(this, id);
    this.nodes.set(id, transport);
    return transport;
  }
}

export class MemoryTransport extends TransportBase<MemoryLink> {
  readonly name: TransportName;
  /** Every link this transport opened, oldest first. */
  readonly opened: { peerId: string; link: MemoryLink }[] = [];
  private next = 0;

  constructor(
    private readonly network: MemoryNetwork,
    readonly id: string,
  ) {
    super();
    this.name = network.name;
  }

  setPeers(peers: PeerDescriptor[]): void {
    this.setRoster(peers);
    this.peersChanged();
  }

  connect(peerId: string): Link {
    const local = this.addMemoryLink();
    this.opened.push({ peerId, link: local });
    const target = this.network.nodes.get(peerId);
    if (target) {
      const remote = target.addMemoryLink();
      local.partner = remote;
      remote.partner = local;
      target.announce(this.id, remote);
    }
    return local;
  }

  close(): void {
    for (const link of [...this.links.values()]) link.close();
  }

  private addMemoryLink(): MemoryLink {
    return this.addLink(String(this.next++), (dispose) => new MemoryLink(this.network.wire, dispose));
  }
}
