import type { LinkBase } from "./link-base";
import type { Link, PeerDescriptor, Transport, TransportName } from "./types";

/**
 * The part every transport shares: the roster, the table of open links, the
 * one inbound receiver and the roster-change subscribers.
 */
export abstract class TransportBase<L extends LinkBase> implements Transport {
  abstract readonly name: TransportName;
  protected roster = new Map<string, PeerDescriptor>();
  /** Open links by a key of the transport's choosing; a link leaves the table as it ends. */
  protected readonly links = new Map<string, L>();
  private inboundCb: ((peer: PeerDescriptor, link: Link) => void) | null = null;
  private readonly changedCbs: (() => void)[] = [];

  abstract connect(peerId: string): Link;
  abstract close(): void;

  peers(): PeerDescriptor[] {
    return [...this.roster.values()];
  }

  onInbound(callback: (peer: PeerDescriptor, link: Link) => void): void {
    this.inboundCb = callback;
  }

  onPeersChanged(callback: () => void): void {
    this.changedCbs.push(callback);
  }

  protected setRoster(peers: readonly PeerDescriptor[]): void {
    this.roster = new Map(peers.map((peer) => [peer.id, peer]));
  }

  protected peersChanged(): void {
    for (const callback of [...this.changedCbs]) callback();
  }

  /** Hands a link that the peer opened to the inbound receiver; an unknown peer is named "Player". */
  protected announce(peerId: string, link: Link): void {
    this.inboundCb?.(this.roster.get(peerId) ?? { id: peerId, name: "Player" }, link);
  }

  /** Makes a link under `key`; its dispose step removes it, only if the key still holds this very link. */
  protected addLink(key: string, make: (dispose: () => void) => L): L {
    const link: L = make(() => {
      if (this.links.get(key) === link) this.links.delete(key);
    });
    this.links.set(key, link);
    return link;
  }

  /** Ends the chosen links without a farewell. */
  protected endLinks(which: (link: L) => boolean): void {
    for (const link of [...this.links.values()]) if (which(link)) link.remoteClosed();
  }
}
