import type { LanBridge } from "./lan-bridge";
import { LanLink } from "./lan-link";
import { TransportBase } from "./transport-base";
import type { Link } from "./types";

/** Peers found on the local network by the host's LAN service. Links are keyed by connection id. */
export class LanTransport extends TransportBase<LanLink> {
  readonly name = "lan";
  private next = 0;

  constructor(private readonly bridge: LanBridge) {
    super();
    bridge.onPeers((list) => {
      // A peer leaving the roster keeps its links: they end with their connection.
      this.setRoster(list);
      this.peersChanged();
    });
    bridge.onInbound((conn, peerId) => this.announce(peerId, this.addLanLink(conn)));
    bridge.onLine((conn, line) => this.links.get(conn)?.deliver(line));
    bridge.onClosed((conn) => this.links.get(conn)?.remoteClosed());
  }

  connect(peerId: string): Link {
    const link = this.addLanLink(`j${this.next++}`);
    this.bridge.connect(link.conn, peerId);
    return link;
  }

  close(): void {
    for (const link of [...this.links.values()]) link.close();
  }

  private addLanLink(conn: string): LanLink {
    return this.addLink(conn, (dispose) => new LanLink(conn, this.bridge, dispose));
  }
}
