import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { findOpponent, type Finder, type PersonRecord } from "./opponent-search";

interface Person extends PersonRecord {
  name: string;
}

/** A finder whose outcome the test decides, and which records the signal it was given. */
function controlledFinder() {
  let yieldPerson!: (p: Person | null) => void;
  let fail!: (e: Error) => void;
  const calls: { game: string; signal: AbortSignal }[] = [];
  const find: Finder<Person> = (game, signal) => {
    calls.push({ game, signal });
    return new Promise<Person | null>((resolve, reject) => {
      yieldPerson = resolve;
      fail = reject;
    });
  };
  return { find, calls, yieldPerson: (p: Person | null) => yieldPerson(p), fail: (e: Error) => fail(e) };
}

/** Settles a promise observer so tests can ask "has it resolved yet?". */
function track<T>(promise: Promise<T>) {
  const state: { done: boolean; value?: T } = { done: false };
  void promise.then((value) => Object.assign(state, { done: true, value }));
  return state;
}

describe("findOpponent", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("settles with the bot at once when no finder is registered", async () => {
    const search = track(findOpponent("chess", { timeoutMs: 400, botName: () => "Oliver" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(search).toEqual({ done: true, value: { kind: "bot", name: "Oliver" } });
  });

  it("falls back to the bot after the time limit while a finder finds nobody", async () => {
    const finder = controlledFinder();
    const search = track(findOpponent("rps", { finders: { net: finder.find }, timeoutMs: 400, botName: () => "Isla" }));
    await vi.advanceTimersByTimeAsync(399);
    expect(search.done).toBe(false);
    expect(finder.calls[0].signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(search.value).toEqual({ kind: "bot", name: "Isla" });
    expect(finder.calls[0].game).toBe("rps");
    // The finders are told to stop, so a late accept gets "cancel".
    expect(finder.calls[0].signal.aborted).toBe(true);
  });

  it("uses 6000 ms when no time limit is given", async () => {
    const finder = controlledFinder();
    const search = track(findOpponent("rps", { finders: { net: finder.find }, botName: () => "Isla" }));
    await vi.advanceTimersByTimeAsync(5999);
    expect(search.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(search.done).toBe(true);
  });

  it.each([
    ["rejects", (f: ReturnType<typeof controlledFinder>) => f.fail(new Error("offline"))],
    ["yields nobody", (f: ReturnType<typeof controlledFinder>) => f.yieldPerson(null)],
  ])("settles with the bot at once when the last finder %s", async (_, finish) => {
    const a = controlledFinder();
    const b = controlledFinder();
    const search = track(findOpponent("chess", { finders: { lan: a.find, relay: b.find }, timeoutMs: 400, botName: () => "Ava" }));
    await vi.advanceTimersByTimeAsync(10);
    finish(a);
    await vi.advanceTimersByTimeAsync(10);
    expect(search.done).toBe(false);
    finish(b);
    await vi.advanceTimersByTimeAsync(0);
    expect(search.value).toEqual({ kind: "bot", name: "Ava" });
  });

  it("counts a finder that throws before returning a promise as one that found nobody", async () => {
    const throwing: Finder<Person> = () => {
      throw new Error("boom");
    };
    const search = track(findOpponent("chess", { finders: { net: throwing }, timeoutMs: 400, botName: () => "Ava" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(search.value).toEqual({ kind: "bot", name: "Ava" });
  });

  it("takes the first person found and ignores the second", async () => {
    const a = controlledFinder();
    const b = controlledFinder();
    const botName = vi.fn(() => "Ava");
    const search = track(findOpponent("tictactoe", { finders: { lan: a.find, relay: b.find }, timeoutMs: 400, botName }));
    await vi.advanceTimersByTimeAsync(50);
    b.yieldPerson({ id: "p-2", name: "Sam" });
    await vi.advanceTimersByTimeAsync(0);
    expect(a.calls[0].signal.aborted).toBe(true);
    a.yieldPerson({ id: "p-1", name: "Kim" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(search.value).toEqual({ kind: "human", id: "p-2", via: "relay", peer: { id: "p-2", name: "Sam" } });
    expect(botName).not.toHaveBeenCalled();
  });
});
