import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Matchmaker, type MatchmakerOptions, type Pairing } from "./matchmaker";
import { MemoryNetwork, Wire, type MemoryTransport } from "./testing/memory-network";
import { recordLink } from "./testing/record-link";
import type { Link, Message, PeerDescriptor } from "./types";

let wire: Wire;
beforeEach(() => {
  vi.useFakeTimers();
  wire = new Wire();
});
afterEach(() => vi.useRealTimers());

/** Lets every message in flight arrive, and the answers to it, without moving the clock. */
function deliver(): void {
  wire.flush();
}

/** A random source that cycles through `values`. */
function cycle(...values: number[]): () => number {
  let i = 0;
  return () => values[i++ % values.length];
}

/** A Matchmaker on one network, available by default, recording the matches it starts unasked. */
function player(net: MemoryNetwork, id: string, options: Partial<MatchmakerOptions> = {}) {
  const transport = net.join(id);
  const incoming: Pairing[] = [];
  let available = true;
  const mm = new Matchmaker({
    transports: [transport],
    me: { id, name: id.toUpperCase() },
    isAvailable: () => available,
    onIncoming: (pairing) => incoming.push(pairing),
    ...options,
  });
  return { id, transport, mm, incoming, setAvailable: (on: boolean) => (available = on) };
}

/** A peer played by the test: records the links opened to it and what arrives on them. */
function scripted(net: MemoryNetwork, id: string) {
  const transport = net.join(id);
  const inbound: { peer: PeerDescriptor; link: Link; seen: ReturnType<typeof recordLink> }[] = [];
  transport.onInbound((peer, link) => inbound.push({ peer, link, seen: recordLink(link) }));
  /** The challenges received, newest last. */
  const challenges = () => inbound.filter((i) => i.seen.messages[0]?.t === "challenge");
  return { id, transport, inbound, challenges };
}

/** Sends a challenge from `from` to `to` as another player's matchmaker would, and records the answer. */
function challengeFrom(from: MemoryTransport, to: string, challenge: Partial<Message> = {}) {
  const link = from.connect(to);
  const seen = recordLink(link);
  link.send({ t: "challenge", game: "rps", seed: 42, yourSeat: 1, name: "X", ...challenge });
  deliver();
  return { link, seen };
}

function search(mm: Matchmaker, game: string) {
  const controller = new AbortController();
  let result: Pairing | null | undefined;
  void mm.find(game, controller.signal).then((r) => (result = r));
  return { abort: () => controller.abort(), result: () => result };
}

describe("Matchmaker pairing", () => {
  it("pairs a searcher with an available player: same game and seed, opposite seats, one live link", async () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann", { random: cycle(0.25, 0.75) });
    const ben = player(net, "ben");
    ann.transport.setPeers([{ id: "ben", name: "Ben", tier: 1 }]);
    ben.transport.setPeers([{ id: "ann", name: "Ann" }]);

    const found = search(ann.mm, "chess");
    deliver();
    await Promise.resolve();

    const mine = found.result()!;
    expect(mine).toMatchObject({ id: "ben", game: "chess", seed: Math.floor(0.25 * 2147483647), mySeat: 1, via: "relay" });
    expect(mine.peer).toEqual({ id: "ben", name: "Ben", tier: 1 });
    expect(ben.incoming).toHaveLength(1);
    const theirs = ben.incoming[0];
    expect(theirs).toMatchObject({ id: "ann", game: "chess", seed: mine.seed, mySeat: 0, via: "relay", peer: { id: "ann", name: "Ann" } });

    const onBen = recordLink(theirs.link);
    mine.link.send({ t: "move", move: 4 });
    deliver();
    expect(onBen.messages).toEqual([{ t: "move", move: 4 }]);
    expect(ann.mm.seeking).toBeNull();
    expect(ben.mm.reserved).toBeNull();

    // The link now belongs to the match: a stray answer does not cancel it.
    theirs.link.send({ t: "accept" });
    theirs.link.send({ t: "decline" });
    deliver();
    expect(mine.link.closed).toBe(false);
  });

  it.each([
    ["the smaller id searches first in roster order", "ann", "ben"],
    ["the larger id comes first in the rosters", "zed", "amy"],
  ])("crossing challenges end in exactly one pairing, the smaller id's challenge (%s)", async (_, first, second) => {
    const net = new MemoryNetwork("lan", wire);
    const one = player(net, first, { random: cycle(0.1, 0.2) });
    const two = player(net, second, { random: cycle(0.6, 0.7) });
    one.transport.setPeers([{ id: second, name: "Two" }]);
    two.transport.setPeers([{ id: first, name: "One" }]);

    const a = search(one.mm, "rps");
    const b = search(two.mm, "rps");
    for (let i = 0; i < 5; i++) deliver();
    await Promise.resolve();

    const [pa, pb] = [a.result()!, b.result()!];
    expect(pa.id).toBe(second);
    expect(pb.id).toBe(first);
    expect(pa.seed).toBe(pb.seed);
    expect(pa.mySeat).not.toBe(pb.mySeat);
    const smaller = first < second ? one : two;
    expect(smaller.transport.opened.map((o) => o.peerId)).toEqual([smaller === one ? second : first]);
    const expectedSeed = Math.floor((smaller === one ? 0.1 : 0.6) * 2147483647);
    expect(pa.seed).toBe(expectedSeed);
    // Every other link has ended; only the match's link on each side is open.
    expect(pa.link.closed || pb.link.closed).toBe(false);
    expect(one.incoming).toEqual([]);
    expect(two.incoming).toEqual([]);
    expect(one.transport.opened.concat(two.transport.opened).filter((o) => !o.link.closed)).toHaveLength(1);
  });

  it("a search yields null when its signal aborts, and a newer search ends the older one, cancelling its challenges", async () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const peer = scripted(net, "ben");
    ann.transport.setPeers([{ id: "ben", name: "Ben" }]);

    const first = search(ann.mm, "rps");
    deliver();
    expect(peer.challenges()).toHaveLength(1);
    vi.advanceTimersByTime(60_000);
    await Promise.resolve();
    expect(first.result()).toBeUndefined();

    const second = search(ann.mm, "chess");
    deliver();
    await Promise.resolve();
    expect(first.result()).toBeNull();
    expect(peer.challenges()[0].seen.messages.map((m) => m.t)).toEqual(["challenge", "cancel"]);
    expect(peer.challenges()[0].seen.closes()).toBe(1);
    expect(peer.challenges()[1].seen.messages[0]).toMatchObject({ t: "challenge", game: "chess" });

    second.abort();
    deliver();
    await Promise.resolve();
    expect(second.result()).toBeNull();
    expect(peer.challenges()[1].seen.messages.map((m) => m.t)).toEqual(["challenge", "cancel"]);

    const late = new AbortController();
    late.abort();
    await expect(ann.mm.find("rps", late.signal)).resolves.toBeNull();
  });

  it("starts a match when a started challenge is for the game this side searches, and hands others to the card", async () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const other = scripted(net, "cat");
    ann.transport.setPeers([]);

    // Reserved for a chess challenge, then the user searches tic-tac-toe: the chess match must not end that search.
    const chess = challengeFrom(other.transport, "ann", { game: "chess" });
    expect(chess.seen.messages).toEqual([{ t: "accept" }]);
    const found = search(ann.mm, "tictactoe");
    chess.link.send({ t: "start" });
    deliver();
    await Promise.resolve();
    expect(found.result()).toBeUndefined();
    expect(ann.incoming.map((p) => p.game)).toEqual(["chess"]);

    const ttt = challengeFrom(other.transport, "ann", { game: "tictactoe", seed: 7, yourSeat: 0 });
    ttt.link.send({ t: "start" });
    deliver();
    await Promise.resolve();
    expect(found.result()).toMatchObject({ id: "cat", game: "tictactoe", seed: 7, mySeat: 0 });
    expect(ann.incoming).toHaveLength(1);
  });
});

describe("Matchmaker answering challenges", () => {
  it.each([
    ["the card is not available", (p: ReturnType<typeof player>) => p.setAvailable(false), {}],
    ["this side searches another game", (p: ReturnType<typeof player>) => void search(p.mm, "tictactoe"), { game: "chess" }],
    ["the seed is out of range", () => {}, { seed: 2147483647 }],
    ["the seat is not 0 or 1", () => {}, { yourSeat: 2 }],
    ["the game is not a text", () => {}, { game: 3 }],
  ])("declines and closes the link when %s", (_, arrange, challenge) => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const other = scripted(net, "cat");
    arrange(ann);
    const { seen } = challengeFrom(other.transport, "ann", challenge);
    deliver();
    expect(seen.messages).toEqual([{ t: "decline" }]);
    expect(seen.closes()).toBe(1);
    expect(ann.mm.reserved).toBeNull();
  });

  it("declines while reserved, and answers only the first challenge on a link", () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const cat = scripted(net, "cat");
    const dan = scripted(net, "dan");
    const first = challengeFrom(cat.transport, "ann");
    first.link.send({ t: "challenge", game: "rps", seed: 1, yourSeat: 0, name: "again" });
    const second = challengeFrom(dan.transport, "ann");
    deliver();
    expect(first.seen.messages).toEqual([{ t: "accept" }]);
    expect(second.seen.messages).toEqual([{ t: "decline" }]);
    expect(ann.mm.reserved?.peer.id).toBe("cat");
  });

  it.each([
    ["a cancel", (link: Link) => link.send({ t: "cancel" })],
    ["the link closing", (link: Link) => link.close()],
  ])("%s releases the reservation and challenges go out again; a late start is ignored", async (_, end) => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const cat = scripted(net, "cat");
    const ben = scripted(net, "ben");
    const reservation = challengeFrom(cat.transport, "ann");
    const found = search(ann.mm, "rps");
    ann.transport.setPeers([{ id: "ben", name: "Ben" }]);
    deliver();
    expect(ben.challenges()).toHaveLength(0);

    end(reservation.link);
    deliver();
    expect(ann.mm.reserved).toBeNull();
    expect(ben.challenges()).toHaveLength(1);
    reservation.link.send({ t: "start" });
    deliver();
    await Promise.resolve();
    expect(found.result()).toBeUndefined();
    expect(ann.incoming).toEqual([]);
  });

  it("lets the reservation lapse after 1500 ms without a start, and then challenges again", async () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const cat = scripted(net, "cat");
    const ben = scripted(net, "ben");
    const reservation = challengeFrom(cat.transport, "ann");
    const found = search(ann.mm, "rps");
    ann.transport.setPeers([{ id: "ben", name: "Ben" }]);

    vi.advanceTimersByTime(1499);
    expect(ann.mm.reserved).not.toBeNull();
    expect(ben.challenges()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    deliver();
    expect(ann.mm.reserved).toBeNull();
    expect(ben.challenges()).toHaveLength(1);
    // The challenger's late start finds nobody: the link has ended, so its match ends too.
    expect(reservation.seen.closes()).toBe(1);
    await Promise.resolve();
    expect(found.result()).toBeUndefined();
  });

  it("honours reserveMs", () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann", { reserveMs: 300 });
    challengeFrom(scripted(net, "cat").transport, "ann");
    vi.advanceTimersByTime(299);
    expect(ann.mm.reserved).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(ann.mm.reserved).toBeNull();
  });

  it("declines everything until the card gives isAvailable, and closes a started match nobody takes", () => {
    const net = new MemoryNetwork("relay", wire);
    const transport = net.join("ann");
    const mm = new Matchmaker({ transports: [transport], me: { id: "ann", name: "Ann" } });
    const cat = scripted(net, "cat");
    expect(challengeFrom(cat.transport, "ann").seen.messages).toEqual([{ t: "decline" }]);

    mm.o.isAvailable = () => true;
    const started = challengeFrom(cat.transport, "ann");
    started.link.send({ t: "start" });
    deliver();
    expect(started.seen.closes()).toBe(1);
  });
});

describe("Matchmaker challenging", () => {
  it("challenges the LAN first, skips its own id and a peer reached twice, and names the game, seed and seats", () => {
    const lan = new MemoryNetwork("lan", wire);
    const relay = new MemoryNetwork("relay", wire);
    const lanSide = lan.join("ann");
    const relaySide = relay.join("ann");
    new Matchmaker({ transports: [lanSide, relaySide], me: { id: "ann", name: "Ann" }, random: cycle(0.5, 0.2) }).find(
      "blackjack",
      new AbortController().signal,
    );
    const benLan = scripted(lan, "ben");
    const benRelay = scripted(relay, "ben");
    const cat = scripted(relay, "cat");
    lanSide.setPeers([
      { id: "ann", name: "Ann" },
      { id: "ben", name: "Ben" },
    ]);
    relaySide.setPeers([
      { id: "ben", name: "Ben" },
      { id: "ann", name: "Ann" },
      { id: "cat", name: "Cat" },
    ]);
    deliver();

    expect(lanSide.opened.map((o) => o.peerId)).toEqual(["ben"]);
    expect(relaySide.opened.map((o) => o.peerId)).toEqual(["cat"]);
    expect(benRelay.inbound).toEqual([]);
    expect(benLan.challenges()[0].seen.messages[0]).toEqual({
      t: "challenge",
      game: "blackjack",
      seed: Math.floor(0.5 * 2147483647),
      yourSeat: 1,
      name: "Ann",
    });
    expect(cat.challenges()[0].seen.messages[0]).toMatchObject({ yourSeat: 1 });
  });

  it("challenges a tier-3 peer 160 ms after the near ones, and not at all once a match is made", async () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const near = scripted(net, "ben");
    const far = scripted(net, "cat");
    const first = search(ann.mm, "rps");
    ann.transport.setPeers([
      { id: "cat", name: "Cat", tier: 3 },
      { id: "ben", name: "Ben", tier: 1 },
    ]);
    deliver();
    expect(near.challenges()).toHaveLength(1);
    vi.advanceTimersByTime(159);
    deliver();
    expect(far.challenges()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    deliver();
    expect(far.challenges()).toHaveLength(1);

    first.abort();
    const second = search(ann.mm, "rps");
    deliver();
    near.challenges()[1].link.send({ t: "accept" });
    deliver();
    vi.advanceTimersByTime(500);
    deliver();
    await Promise.resolve();
    expect(second.result()?.id).toBe("ben");
    expect(far.challenges()).toHaveLength(1);
  });

  it("asks a peer that declined again 120 ms later while the search lasts", () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const ben = scripted(net, "ben");
    const found = search(ann.mm, "rps");
    ann.transport.setPeers([{ id: "ben", name: "Ben" }]);
    deliver();
    ben.challenges()[0].link.send({ t: "decline" });
    deliver();
    expect(ann.mm.outgoing.size).toBe(0);
    vi.advanceTimersByTime(119);
    expect(ben.challenges()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    deliver();
    expect(ben.challenges()).toHaveLength(2);

    ben.challenges()[1].link.send({ t: "decline" });
    deliver();
    found.abort();
    vi.advanceTimersByTime(500);
    expect(ben.challenges()).toHaveLength(2);
  });

  it("answers an accept that comes while reserved with a cancel, and ignores answers after the start", async () => {
    const net = new MemoryNetwork("relay", wire);
    const ann = player(net, "ann");
    const ben = scripted(net, "ben");
    const cat = scripted(net, "cat");
    const dan = scripted(net, "dan");
    const found = search(ann.mm, "rps");
    ann.transport.setPeers([
      { id: "ben", name: "Ben" },
      { id: "dan", name: "Dan" },
    ]);
    deliver();
    const reservation = challengeFrom(cat.transport, "ann");
    expect(reservation.seen.messages).toEqual([{ t: "accept" }]);

    const toBen = ben.challenges()[0];
    toBen.link.send({ t: "accept" });
    deliver();
    expect(toBen.seen.messages.map((m) => m.t)).toEqual(["challenge", "cancel"]);
    expect(toBen.seen.closes()).toBe(1);

    reservation.link.send({ t: "start" });
    deliver();
    await Promise.resolve();
    expect(found.result()?.id).toBe("cat");
    // Dan's challenge went with the search.
    expect(dan.challenges()[0].seen.messages.map((m) => m.t)).toEqual(["challenge", "cancel"]);

    // A stray accept or challenge on the match's link changes nothing.
    const matchLink = found.result()!.link;
    reservation.link.send({ t: "challenge", game: "rps", seed: 1, yourSeat: 0, name: "again" });
    reservation.link.send({ t: "cancel" });
    deliver();
    expect(matchLink.closed).toBe(false);
    expect(reservation.seen.messages).toEqual([{ t: "accept" }]);
  });
});
