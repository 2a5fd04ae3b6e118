import type { Host } from "../host";
import type { PeerDescriptor } from "./types";

/**
 * The page's side of the host's LAN service: commands are fired without
 * waiting (what happens to a connection comes back only as events), and
 * events are handed on with their payloads unpacked.
 */
export class LanBridge {
  constructor(private readonly host: Host) {}

  connect(conn: string, peerId: string): void {
    this.fire("lan_connect", { conn, peerId });
  }

  send(conn: string, line: string): void {
    this.fire("lan_send", { conn, line });
  }

  close(conn: string): void {
    this.fire("lan_close", { conn });
  }

  onPeers(callback: (peers: PeerDescriptor[]) => void): () => void {
    return this.host.listen("lan-peers", (payload) => callback(payload as PeerDescriptor[]));
  }

  onInbound(callback: (conn: string, peerId: string) => void): () => void {
    return this.host.listen("lan-inbound", (payload) => {
      const { conn, peer } = payload as { conn: string; peer: string };
      callback(conn, peer);
    });
  }

  onLine(callback: (conn: string, line: string) => void): () => void {
    return this.host.listen("lan-line", (payload) => {
      const { conn, line } = payload as { conn: string; line: string };
      callback(conn, line);
    });
  }

  onClosed(callback: (conn: string) => void): () => void {
    return this.host.listen("lan-closed", (payload) => callback((payload as { conn: string }).conn));
  }

  private fire(command: string, args: Record<string, unknown>): void {
    this.host.invoke(command, args).catch(() => {});
  }
}
