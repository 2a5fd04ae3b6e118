import { describe, expect, it, vi } from "vitest";
import { FakeHost } from "../testing/fake-host";
import { LanBridge } from "./lan-bridge";
import { LanTransport } from "./lan-transport";
import type { Link, PeerDescriptor } from "./types";
import { recordLink } from "./testing/record-link";

function setUp() {
  const host = new FakeHost({ lan_connect: () => null, lan_send: () => null, lan_close: () => null });
  const lan = new LanTransport(new LanBridge(host));
  const inbound: { peer: PeerDescriptor; link: Link }[] = [];
  lan.onInbound((peer, link) => inbound.push({ peer, link }));
  return { host, lan, inbound };
}

describe("LanTransport roster", () => {
  it("replaces the roster with each peers list and tells every subscriber", () => {
    const { host, lan } = setUp();
    const changes = [vi.fn(), vi.fn()];
    changes.forEach((cb) => lan.onPeersChanged(cb));

    host.emit("lan-peers", [
      { id: "b", name: "Bea" },
      { id: "a", name: "Al" },
    ]);
    expect(lan.peers()).toEqual([
      { id: "b", name: "Bea" },
      { id: "a", name: "Al" },
    ]);
    host.emit("lan-peers", [{ id: "a", name: "Al" }]);
    expect(lan.peers()).toEqual([{ id: "a", name: "Al" }]);
    for (const cb of changes) expect(cb).toHaveBeenCalledTimes(2);
  });

  it("keeps links to a peer that left the roster until their connection ends", () => {
    const { host, lan } = setUp();
    host.emit("lan-peers", [{ id: "a", name: "Al" }]);
    const link = lan.connect("a");
    const seen = recordLink(link);

    host.emit("lan-peers", []);
    expect(link.closed).toBe(false);
    host.emit("lan-line", { conn: "j0", line: '{"t":"move"}' });
    expect(seen.messages).toEqual([{ t: "move" }]);

    host.emit("lan-closed", { conn: "j0" });
    expect(link.closed).toBe(true);
    expect(seen.closes()).toBe(1);
  });
});

describe("LanTransport inbound links", () => {
  it("gives each inbound connection its own link and routes lines by connection", () => {
    const { host, inbound } = setUp();
    host.emit("lan-inbound", { conn: "in0", peer: "a" });
    host.emit("lan-inbound", { conn: "in1", peer: "a" });
    expect(inbound).toHaveLength(2);
    expect(inbound[0].link).not.toBe(inbound[1].link);
    const first = recordLink(inbound[0].link);
    const second = recordLink(inbound[1].link);

    host.emit("lan-line", { conn: "in0", line: '{"t":"challenge","game":"rps"}' });
    expect(first.messages).toEqual([{ t: "challenge", game: "rps" }]);
    expect(second.messages).toEqual([]);
  });

  it.each([
    ["known in the roster", "a", { id: "a", name: "Al" }],
    ["missing from the roster", "zz", { id: "zz", name: "Player" }],
  ])("announces a peer %s with its descriptor", (_, peerId, expected) => {
    const { host, inbound } = setUp();
    host.emit("lan-peers", [{ id: "a", name: "Al" }]);
    host.emit("lan-inbound", { conn: "in0", peer: peerId });
    expect(inbound[0].peer).toEqual(expected);
  });

  it("drops lines that are not JSON messages and keeps delivering after them", () => {
    const { host, inbound } = setUp();
    host.emit("lan-inbound", { conn: "in0", peer: "a" });
    const seen = recordLink(inbound[0].link);
    for (const line of ["{not json", "42", "[1]", "null", '{"no":"type"}', '{"t":"bye"}']) {
      host.emit("lan-line", { conn: "in0", line });
    }
    expect(seen.messages).toEqual([{ t: "bye" }]);
  });

  it("ignores lines and closes for connections without a link", () => {
    const { host } = setUp();
    expect(() => {
      host.emit("lan-line", { conn: "in9", line: '{"t":"x"}' });
      host.emit("lan-closed", { conn: "in9" });
    }).not.toThrow();
  });
});

describe("LanTransport outbound links", () => {
  it("numbers outbound connections j0, j1, … and sends each message as one JSON line", () => {
    const { host, lan } = setUp();
    const first = lan.connect("a");
    const second = lan.connect("b");
    expect(host.callsOf("lan_connect")).toEqual([
      { conn: "j0", peerId: "a" },
      { conn: "j1", peerId: "b" },
    ]);

    second.send({ t: "challenge", game: "chess", name: "Line\nbreak" });
    first.send({ t: "accept" });
    expect(host.callsOf("lan_send")).toEqual([
      { conn: "j1", line: '{"t":"challenge","game":"chess","name":"Line\\nbreak"}' },
      { conn: "j0", line: '{"t":"accept"}' },
    ]);
  });

  it("closes once: one lan_close, close callbacks once, nothing sent afterwards", () => {
    const { host, lan } = setUp();
    const link = lan.connect("a");
    const seen = recordLink(link);

    link.close();
    link.close();
    host.emit("lan-closed", { conn: "j0" });
    link.send({ t: "move" });
    host.emit("lan-line", { conn: "j0", line: '{"t":"move"}' });

    expect(host.callsOf("lan_close")).toEqual([{ conn: "j0" }]);
    expect(seen.closes()).toBe(1);
    expect(seen.messages).toEqual([]);
    expect(host.callsOf("lan_send")).toEqual([]);
  });

  it("ends a link whose connection the host reports closed, e.g. an unreachable peer", () => {
    const { host, lan } = setUp();
    const link = lan.connect("gone");
    const seen = recordLink(link);
    host.emit("lan-closed", { conn: "j0" });
    expect(seen.closes()).toBe(1);
    link.close();
    expect(host.callsOf("lan_close")).toEqual([]);
  });

  it("closing the transport closes every link", () => {
    const { host, lan } = setUp();
    lan.connect("a");
    host.emit("lan-inbound", { conn: "in0", peer: "b" });
    lan.close();
    expect(
      host
        .callsOf("lan_close")
        .map((a) => a.conn)
        .sort(),
    ).toEqual(["in0", "j0"]);
  });
});

describe("LanBridge", () => {
  it("swallows command failures so a missing LAN service surfaces nowhere", async () => {
    const host = new FakeHost(); // every command rejects
    const bridge = new LanBridge(host);
    bridge.connect("j0", "a");
    bridge.send("j0", "{}");
    bridge.close("j0");
    await new Promise((resolve) => setTimeout(resolve, 0));
    // An unhandled rejection would fail this run.
    expect(host.calls.map((c) => c.command)).toEqual(["lan_connect", "lan_send", "lan_close"]);
  });
});
