import { relaySocketUrl } from "../config";
import type { Host } from "../host";
import { LanBridge } from "./lan-bridge";
import { LanTransport } from "./lan-transport";
import { Matchmaker } from "./matchmaker";
import type { WebSocketConstructor } from "./relay-socket";
import { RelayTransport } from "./relay-transport";

export interface NetworkingOptions {
  /** This installation's office code. */
  office: string;
  /** True only when the user turned nearby play on; unanswered counts as off. */
  nearby?: boolean;
  /** Defaults to the build's relay service. */
  relayUrl?: string;
  /** Defaults to the page's own WebSocket. */
  WebSocketImpl?: WebSocketConstructor;
}

export interface Networking {
  /** This page's peer id: the LAN id, also used in the relay hello and by the matchmaker. */
  id: string;
  name: string;
  lan: LanTransport;
  relay: RelayTransport;
  /** Over both transports, LAN first; it declines every challenge until the card gives it `isAvailable`. */
  matchmaker: Matchmaker;
}

/** Starts the LAN service, creates both transports (the relay connects at once) and the matchmaker over them. */
export async function startNetworking(host: Host, options: NetworkingOptions): Promise<Networking> {
  // Listen first: the LAN service may report peers before its start answer reaches the page.
  const lan = new LanTransport(new LanBridge(host));
  const { id, name } = await startLan(host);
  const relay = new RelayTransport(
    options.relayUrl ?? relaySocketUrl(),
    { id, name, office: options.office, nearby: options.nearby === true },
    options.WebSocketImpl,
  );
  const matchmaker = new Matchmaker({ transports: [lan, relay], me: { id, name } });
  return { id, name, lan, relay, matchmaker };
}

async function startLan(host: Host): Promise<{ id: string; name: string }> {
  try {
    const answer = await host.invoke<unknown>("lan_start");
    if (Array.isArray(answer) && typeof answer[0] === "string" && typeof answer[1] === "string") {
      return { id: answer[0], name: answer[1] };
    }
  } catch {
    // Falls through: play goes on without the LAN.
  }
  return { id: crypto.randomUUID(), name: await displayName(host) };
}

/** The user's name without the LAN service, so the relay still shows them by it. */
async function displayName(host: Host): Promise<string> {
  try {
    const name = await host.invoke<unknown>("display_name");
    if (typeof name === "string" && name !== "") return name;
  } catch {
    // An older host: the anonymous name.
  }
  return "Player";
}
