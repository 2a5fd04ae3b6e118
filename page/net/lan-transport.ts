import type { LanBridge } from "./lan-bridge";
import { LanLink } from "./lan-link";
import type { Link, PeerDescriptor, Transport } from "./types";

/** Peers found on the local network by the host's LAN service. */
export class LanTransport implements Transport {
  readonly name = "lan";
  private roster = new Map<string, PeerDescriptor>();
  private readonly links = new Map<string, LanLink>();
  private inboundCb: ((peer: PeerDescriptor, link: Link) => void) | null = null;
  private readonly changedCbs: (() => void)[] = [];
  private next = 0;

  constructor(private readonly bridge: LanBridge) {
    bridge.onPeers((list) => {
      // A peer leaving the roster keeps its links: they end with their connection.
      this.roster = new Map(list.map((peer) => [peer.id, peer]));
      for (const callback of [...this.changedCbs]) callback();
    });
    bridge.onInbound((conn, peerId) => {
      const link = this.addLink(conn);
      const peer = this.roster.get(peerId) ?? { id: peerId, name: "Player" };
      this.inboundCb?.(peer, link);
    });
    bridge.onLine((conn, line) => this.links.get(conn)?.deliver(line));
    bridge.onClosed((conn) => this.links.get(conn)?.remoteClosed());
  }

  peers(): PeerDescriptor[] {
    return [...this.roster.values()];
  }

  onInbound(callback: (peer: PeerDescriptor, link: Link) => void): void {
    this.inboundCb = callback;
  }

  onPeersChanged(callback: () => void): void {
    this.changedCbs.push(callback);
  }

  connect(peerId: string): Link {
    const link = this.addLink(`j${this.next++}`);
    this.bridge.connect(link.conn, peerId);
    return link;
  }

  close(): void {
    for (const link of [...this.links.values()]) link.close();
  }

  private addLink(conn: string): LanLink {
    const link: LanLink = new LanLink(conn, this.bridge, () => {
      if (this.links.get(conn) === link) this.links.delete(conn);
    });
    this.links.set(conn, link);
    return link;
  }
}
