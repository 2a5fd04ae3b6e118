import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RelayTransport, type RelayIdentity } from "./relay-transport";
import { fakeWebSocketFactory, type FakeWebSocket } from "./testing/fake-web-socket";
import type { Link, Message, PeerDescriptor } from "./types";
import { recordLink } from "./testing/record-link";

const URL = "wss://relay.test/ws";
const ME: RelayIdentity = { id: "me", name: "Mia", office: "ABC234", nearby: false };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setUp(me: RelayIdentity = ME) {
  const { Impl, sockets } = fakeWebSocketFactory();
  const relay = new RelayTransport(URL, me, Impl);
  const inbound: { peer: PeerDescriptor; link: Link }[] = [];
  relay.onInbound((peer, link) => inbound.push({ peer, link }));
  const socket = (): FakeWebSocket => sockets[sockets.length - 1];
  return { relay, sockets, socket, inbound };
}

/** Connected, with peers a and b in the roster. */
function connected() {
  const env = setUp();
  env.socket().serverOpen();
  env.socket().serverSend({
    t: "peers",
    peers: [
      { id: "a", name: "Al" },
      { id: "b", name: "Bea", tier: 2 },
    ],
  });
  return env;
}

function fwd(from: string, cid: string, data: unknown) {
  return { t: "fwd", from, cid, data };
}

describe("RelayTransport connection", () => {
  it("connects at once and says hello first on every open", () => {
    const { sockets, socket } = setUp({ ...ME, nearby: true });
    expect(sockets.map((s) => s.url)).toEqual([URL]);
    socket().serverOpen();
    expect(socket().frames()).toEqual([{ t: "hello", id: "me", name: "Mia", office: "ABC234", nearby: true }]);

    socket().serverClose();
    vi.advanceTimersByTime(1000);
    socket().serverOpen();
    expect(sockets).toHaveLength(2);
    expect(socket().frames()[0]).toMatchObject({ t: "hello", id: "me" });
  });

  it("queues what is sent while closed and flushes it after the hello, across failed attempts", () => {
    const { relay, sockets, socket } = setUp();
    const link = relay.connect("a");
    link.send({ t: "challenge", game: "rps" });
    socket().serverClose(); // first attempt fails; the link ends but its frame stays queued
    relay.connect("b").send({ t: "challenge", game: "chess" });
    vi.advanceTimersByTime(1000);
    socket().serverOpen();

    expect(sockets).toHaveLength(2);
    expect(
      socket()
        .frames()
        .map((f) => [f.t, f.to, (f.data as Message | undefined)?.game]),
    ).toEqual([
      ["hello", undefined, undefined],
      ["fwd", "a", "rps"],
      ["fwd", "b", "chess"],
    ]);
    relay.connect("b").send({ t: "move" });
    expect(socket().frames()).toHaveLength(4);
  });

  it("on reconnect sends the open hello with the new office first, then the hello queued by setOffice", () => {
    const { relay, socket } = setUp();
    socket().serverClose();
    relay.setOffice("XYZ789");
    vi.advanceTimersByTime(1000);
    socket().serverOpen();
    expect(socket().frames()).toEqual([
      { t: "hello", id: "me", name: "Mia", office: "XYZ789", nearby: false },
      { t: "hello", id: "me", name: "Mia", office: "XYZ789", nearby: false },
    ]);
  });

  it("sends a fresh hello at once when office or nearby changes on an open socket", () => {
    const { relay, socket } = connected();
    relay.setNearby(true);
    relay.setOffice("QQQQQQ");
    expect(socket().frames().slice(1)).toEqual([
      { t: "hello", id: "me", name: "Mia", office: "ABC234", nearby: true },
      { t: "hello", id: "me", name: "Mia", office: "QQQQQQ", nearby: true },
    ]);
  });

  it("waits 1000, 2000, … 30000, 30000 ms between failed attempts and 1000 ms again after an open", () => {
    const { sockets, socket } = setUp();
    const waits: number[] = [];
    for (let attempt = 0; attempt < 7; attempt++) {
      socket().serverClose();
      const before = sockets.length;
      let waited = 0;
      while (sockets.length === before && waited < 60_000) {
        vi.advanceTimersByTime(1000);
        waited += 1000;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);

    socket().serverOpen();
    socket().serverClose();
    vi.advanceTimersByTime(999);
    expect(sockets).toHaveLength(8);
    vi.advanceTimersByTime(1);
    expect(sockets).toHaveLength(9);
  });

  it("retries when the socket cannot even be created", () => {
    let attempts = 0;
    class Refusing {
      constructor() {
        attempts++;
        throw new Error("blocked");
      }
    }
    new RelayTransport(URL, ME, Refusing as never);
    expect(attempts).toBe(1);
    vi.advanceTimersByTime(1000);
    expect(attempts).toBe(2);
    vi.advanceTimersByTime(2000);
    expect(attempts).toBe(3);
  });

  it("a lost socket empties the roster, keeps the area, ends every link and reports the change", () => {
    const { relay, socket } = connected();
    socket().serverSend({ t: "peers", peers: [{ id: "a", name: "Al" }], where: "Lyon" });
    const seen = recordLink(relay.connect("a"));
    const changed = vi.fn();
    relay.onPeersChanged(changed);

    socket().serverClose();
    expect(relay.peers()).toEqual([]);
    expect(relay.where).toBe("Lyon");
    expect(seen.closes()).toBe(1);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it("close ends the links and stops reconnecting", () => {
    const { relay, sockets } = connected();
    const seen = recordLink(relay.connect("a"));
    relay.close();
    vi.advanceTimersByTime(120_000);
    expect(sockets).toHaveLength(1);
    expect(seen.closes()).toBe(1);
  });
});

describe("RelayTransport roster", () => {
  it("replaces the roster and area with each peers frame, keeping only well-formed entries", () => {
    const { relay, socket } = connected();
    const changed = vi.fn();
    relay.onPeersChanged(changed);
    expect(relay.peers()).toEqual([
      { id: "a", name: "Al" },
      { id: "b", name: "Bea", tier: 2 },
    ]);
    expect(relay.where).toBeNull();

    socket().serverSend({ t: "peers", peers: [{ id: "c", name: "Cy", tier: 0 }, { id: 7 }, null], where: "Ghent" });
    expect(relay.peers()).toEqual([{ id: "c", name: "Cy", tier: 0 }]);
    expect(relay.where).toBe("Ghent");
    socket().serverSend({ t: "peers", peers: [], where: 5 });
    expect(relay.where).toBeNull();
    expect(changed).toHaveBeenCalledTimes(2);
  });

  it("ends every link to a peer who left, once and without a farewell, and keeps the others", () => {
    const { relay, socket } = connected();
    const toA = [recordLink(relay.connect("a")), recordLink(relay.connect("a"))];
    const toB = relay.connect("b");
    const seenB = recordLink(toB);
    const closesSeenByChange: number[] = [];
    relay.onPeersChanged(() => closesSeenByChange.push(toA[0].closes()));

    socket().serverSend({ t: "peers", peers: [{ id: "b", name: "Bea" }] });
    socket().serverSend({ t: "peers", peers: [{ id: "b", name: "Bea" }] });
    expect(toA.map((r) => r.closes())).toEqual([1, 1]);
    expect(seenB.closes()).toBe(0);
    expect(closesSeenByChange[0]).toBe(1); // links end before the change is announced
    expect(
      socket()
        .frames()
        .filter((f) => f.t === "fwd"),
    ).toEqual([]);

    toB.send({ t: "ping" });
    expect(socket().frames().at(-1)).toMatchObject({ t: "fwd", to: "b", data: { t: "ping" } });
  });
});

describe("RelayTransport links", () => {
  it("opens one inbound link per sender and channel, named from the roster or as Player", () => {
    const { socket, inbound } = connected();
    socket().serverSend(fwd("b", "c1", { t: "challenge", game: "rps" }));
    socket().serverSend(fwd("b", "c1", { t: "start" }));
    socket().serverSend(fwd("b", "c2", { t: "challenge", game: "chess" }));
    socket().serverSend(fwd("stranger", "c1", { t: "challenge", game: "rps" }));

    expect(inbound.map((i) => i.peer)).toEqual([
      { id: "b", name: "Bea", tier: 2 },
      { id: "b", name: "Bea", tier: 2 },
      { id: "stranger", name: "Player" },
    ]);
    const firstSeen = recordLink(inbound[0].link);
    socket().serverSend(fwd("b", "c1", { t: "move", move: 4 }));
    expect(firstSeen.messages).toEqual([{ t: "move", move: 4 }]);
  });

  it("delivers the first message of an inbound link to subscribers added by the inbound callback", () => {
    const { relay, socket } = connected();
    const got: Message[] = [];
    relay.onInbound((_, link) => link.onMessage((m) => got.push(m)));
    socket().serverSend(fwd("a", "c1", { t: "challenge", game: "rps" }));
    expect(got).toEqual([{ t: "challenge", game: "rps" }]);
  });

  it("routes replies on an outbound link's channel to that link, not to the inbound callback", () => {
    const { relay, socket, inbound } = connected();
    const link = relay.connect("a");
    const seen = recordLink(link);
    link.send({ t: "challenge", game: "rps" });
    const frame = socket().frames().at(-1)!;
    expect(frame).toMatchObject({ t: "fwd", to: "a", data: { t: "challenge", game: "rps" } });
    expect(typeof frame.cid).toBe("string");
    expect(relay.connect("a")).not.toBe(link);

    socket().serverSend(fwd("a", frame.cid as string, { t: "accept" }));
    expect(seen.messages).toEqual([{ t: "accept" }]);
    expect(inbound).toEqual([]);
  });

  it("ends a link on a __close from the peer, never passing it on, and a later message opens a new link", () => {
    const { socket, inbound } = connected();
    socket().serverSend(fwd("a", "c1", { t: "challenge", game: "rps" }));
    const seen = recordLink(inbound[0].link);

    socket().serverSend(fwd("a", "c1", { t: "__close" }));
    expect(seen.closes()).toBe(1);
    expect(seen.messages).toEqual([]);

    socket().serverSend(fwd("a", "c1", { t: "challenge", game: "rps" }));
    expect(inbound).toHaveLength(2);
    expect(inbound[1].link).not.toBe(inbound[0].link);
  });

  it("does not create a link for a __close on a channel it does not know", () => {
    const { socket, inbound } = connected();
    socket().serverSend(fwd("a", "nope", { t: "__close" }));
    expect(inbound).toEqual([]);
  });

  it("closing twice sends one farewell, runs close callbacks once and silences the link", () => {
    const { relay, socket } = connected();
    const link = relay.connect("a");
    const seen = recordLink(link);
    link.close();
    link.close();
    link.send({ t: "move" });

    const fwds = socket()
      .frames()
      .filter((f) => f.t === "fwd");
    expect(fwds).toEqual([{ t: "fwd", to: "a", cid: expect.any(String), data: { t: "__close" } }]);
    expect(seen.closes()).toBe(1);
  });

  it("ignores frames that are not JSON, not messages, of unknown type or with malformed data", () => {
    const { relay, socket, inbound } = connected();
    const changed = vi.fn();
    relay.onPeersChanged(changed);
    const junk: unknown[] = [
      "{oops",
      "[]",
      '"peers"',
      { t: "weird" },
      { t: "peers", peers: "all" },
      fwd("a", "c1", "text"),
      fwd("a", "c1", null),
      fwd("a", "c1", { no: "type" }),
    ];
    for (const frame of junk) socket().serverSend(frame);
    expect(inbound).toEqual([]);
    expect(changed).not.toHaveBeenCalled();
    expect(relay.peers()).toHaveLength(2);
  });

  it("keeps working after a subscriber throws while a frame is handled", () => {
    const { socket, relay } = connected();
    relay.onInbound(() => {
      throw new Error("subscriber bug");
    });
    expect(() => socket().serverSend(fwd("a", "c1", { t: "challenge" }))).not.toThrow();
    const changed = vi.fn();
    relay.onPeersChanged(changed);
    socket().serverSend({ t: "peers", peers: [] });
    expect(changed).toHaveBeenCalledTimes(1);
  });
});
