import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BotRemote } from "./bot-remote";
import type { Bot } from "./types";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A bot that answers "move:<state>" after each delay in turn. */
function scriptedBot(...delays: number[]) {
  const bot: Bot<string, string> = {
    chooseMove: (state) => `move:${state}`,
    thinkDelayMs: () => delays.shift() ?? 1000,
  };
  const remote = new BotRemote(bot);
  const moves: string[] = [];
  remote.onMove((m) => moves.push(m));
  return { remote, moves };
}

describe("BotRemote", () => {
  it("answers the state it was given after its think delay", () => {
    const { remote, moves } = scriptedBot(700);
    remote.yourTurn("a");
    vi.advanceTimersByTime(699);
    expect(moves).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(moves).toEqual(["move:a"]);
    expect([remote.timer, remote.pending]).toEqual([null, null]);
  });

  it("draws a new delay after pause and resume, and still answers the same state", () => {
    const { remote, moves } = scriptedBot(700, 2000);
    remote.yourTurn("a");
    vi.advanceTimersByTime(600);
    remote.pause();
    vi.advanceTimersByTime(5000);
    expect(moves).toEqual([]);
    remote.resume();
    vi.advanceTimersByTime(1999);
    expect(moves).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(moves).toEqual(["move:a"]);
  });

  it("keeps a running timer for a newer state and answers that one", () => {
    const { remote, moves } = scriptedBot(700, 5000);
    remote.yourTurn("a");
    vi.advanceTimersByTime(300);
    remote.yourTurn("b");
    vi.advanceTimersByTime(400);
    expect(moves).toEqual(["move:b"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each(["release", "close"] as const)("forgets the pending state on %s, so a resume starts nothing", (end) => {
    const { remote, moves } = scriptedBot(700);
    remote.yourTurn("a");
    remote[end]();
    remote.resume();
    expect(vi.getTimerCount()).toBe(0);
    remote.yourTurn("b");
    vi.advanceTimersByTime(10000);
    expect(moves).toEqual([]);
  });

  it("does nothing on resume with nothing pending", () => {
    const { remote } = scriptedBot();
    remote.resume();
    expect(vi.getTimerCount()).toBe(0);
  });
});
