import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { linkPair, Wire, type MemoryLink } from "../net/testing/memory-network";
import { recordLink } from "../net/testing/record-link";
import { rematchSeed, RematchChannel } from "./rematch-channel";

let wire: Wire;
beforeEach(() => {
  vi.useFakeTimers();
  wire = new Wire();
});
afterEach(() => vi.useRealTimers());

function side(link: MemoryLink, random: () => number) {
  const onBoth = vi.fn();
  const onLeft = vi.fn();
  const onTimeout = vi.fn();
  const channel = new RematchChannel(link, { onBoth, onLeft, onTimeout }, random);
  return { channel, onBoth, onLeft, onTimeout, link };
}

function pair(randomA: () => number = () => 0.25, randomB: () => number = () => 0.5) {
  const [a, b] = linkPair(wire);
  return { ann: side(a, randomA), ben: side(b, randomB) };
}

describe("rematchSeed", () => {
  it.each([
    [5, 5, 0],
    [0, 2147483646, 2147483646],
    [0b1100, 0b1010, 0b0110],
    // The XOR of two numbers below 2^31 stays below 2^31 but may equal 2^31 - 1, which wraps to 0.
    [2147483647 - 1, 1, 0],
  ])("(%i XOR %i) as unsigned mod 2147483647 is %i, the same from both sides", (mine, theirs, seed) => {
    expect(rematchSeed(mine, theirs)).toBe(seed);
    expect(rematchSeed(theirs, mine)).toBe(seed);
  });
});

describe("RematchChannel", () => {
  it("gives both sides the same seed when both ask at about the same time, and again on the next rematch", () => {
    const { ann, ben } = pair();
    for (let round = 0; round < 2; round++) {
      ann.channel.request();
      ben.channel.request();
      wire.flush();
      const expected = rematchSeed(Math.floor(0.25 * 2147483647), Math.floor(0.5 * 2147483647));
      expect(ann.onBoth).toHaveBeenLastCalledWith(expected);
      expect(ben.onBoth).toHaveBeenLastCalledWith(expected);
      expect(ann.channel.waiting || ben.channel.waiting).toBe(false);
      vi.advanceTimersByTime(10_000);
      expect(ann.onTimeout).not.toHaveBeenCalled();
    }
    expect(ann.onBoth).toHaveBeenCalledTimes(2);
  });

  it("agrees at once when the person's number is already in as the user asks", () => {
    const { ann, ben } = pair();
    ben.channel.request();
    wire.flush();
    expect(ann.onBoth).not.toHaveBeenCalled();
    ann.channel.request();
    expect(ann.onBoth).toHaveBeenCalledTimes(1);
    wire.flush();
    expect(ben.onBoth).toHaveBeenCalledWith(ann.onBoth.mock.calls[0][0]);
  });

  it("gives the seed 0 for equal numbers", () => {
    const { ann, ben } = pair(
      () => 0.3,
      () => 0.3,
    );
    ann.channel.request();
    ben.channel.request();
    wire.flush();
    expect(ann.onBoth).toHaveBeenCalledWith(0);
    expect(ben.onBoth).toHaveBeenCalledWith(0);
  });

  it("times out a one-sided request after 4000 ms; the person's number after that does not agree, and hanging up tells them", () => {
    const { ann, ben } = pair();
    const seenByBen = recordLink(ben.link);
    ann.channel.request();
    ann.channel.request(); // already waiting: nothing more is sent
    wire.flush();
    expect(seenByBen.messages).toEqual([{ t: "rematch", r: Math.floor(0.25 * 2147483647) }]);
    vi.advanceTimersByTime(3999);
    expect(ann.onTimeout).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(ann.onTimeout).toHaveBeenCalledTimes(1);
    expect(ann.channel.waiting).toBe(false);

    ben.link.send({ t: "rematch", r: 77 });
    wire.flush();
    expect(ann.onBoth).not.toHaveBeenCalled();

    ann.channel.hangUp();
    wire.flush();
    expect(seenByBen.messages.at(-1)).toEqual({ t: "bye" });
    expect(seenByBen.closes()).toBe(1);
    expect(ben.onLeft).toHaveBeenCalledTimes(1);
    expect(ann.onLeft).toHaveBeenCalledTimes(1);
    ann.channel.hangUp();
    ann.channel.request();
    expect(ann.link.sent.filter((m) => m.t === "bye")).toHaveLength(1);
    expect(ann.link.sent.filter((m) => m.t === "rematch")).toHaveLength(1);
  });

  it("honours a custom time limit, and newGame forgets a waiting request and both numbers", () => {
    const { ann, ben } = pair();
    ann.channel.request(1000);
    wire.flush();
    ann.channel.newGame();
    ben.channel.newGame();
    vi.advanceTimersByTime(5000);
    expect(ann.onTimeout).not.toHaveBeenCalled();
    ben.channel.request();
    wire.flush();
    expect(ann.onBoth).not.toHaveBeenCalled();
    expect(ben.onBoth).not.toHaveBeenCalled();
  });

  it.each([
    ["says bye", (link: MemoryLink) => link.send({ t: "bye" })],
    ["closes the link", (link: MemoryLink) => link.close()],
  ])("is left for good, once, when the person %s, and stops its time limit", (_, leave) => {
    const { ann, ben } = pair();
    ann.channel.request();
    leave(ben.link);
    wire.flush();
    ben.link.send({ t: "bye" });
    wire.flush();
    expect(ann.onLeft).toHaveBeenCalledTimes(1);
    expect(ann.channel.left).toBe(true);
    vi.advanceTimersByTime(5000);
    expect(ann.onTimeout).not.toHaveBeenCalled();
  });

  it("ignores rematch messages without a number", () => {
    const { ann, ben } = pair();
    ann.channel.request();
    ben.link.send({ t: "rematch", r: "7" });
    ben.link.send({ t: "rematch" });
    wire.flush();
    expect(ann.onBoth).not.toHaveBeenCalled();
    expect(ann.channel.waiting).toBe(true);
  });
});
