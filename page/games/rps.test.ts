import { describe, expect, it } from "vitest";
import { RpsBot, RpsGame as R, type RpsState, type Throw } from "./rps";
import { deepFreeze, fixedRandom } from "./test-support";

/** Plays throws in order, seat 0 then seat 1 of each round, freezing every state. */
function play(throws: Throw[]): RpsState {
  return throws.reduce((s, t) => deepFreeze(R.applyMove(s, t)), deepFreeze(R.newState(0)));
}

describe("RpsGame", () => {
  it("gives seat 0's throw first and closes the round with seat 1's", () => {
    const start = deepFreeze(R.newState(0));
    const half = deepFreeze(R.applyMove(start, "rock"));
    expect([R.turn(start), R.turn(half)]).toEqual([0, 1]);
    expect(half).toEqual({ picks: ["rock", null], wins: [0, 0], round: 1 });
    expect(R.applyMove(half, "paper")).toEqual({ picks: [null, null], wins: [0, 1], round: 2 });
  });

  it.each<[string, Throw[], [number, number], number, 0 | 1 | null]>([
    ["a tie adds no win but raises the round", ["rock", "rock"], [0, 0], 2, null],
    ["scissors beats paper", ["scissors", "paper"], [1, 0], 2, null],
    ["2-0 ends the match", ["rock", "scissors", "paper", "rock"], [2, 0], 3, 0],
    ["2-1 after ties ends it", ["rock", "rock", "rock", "paper", "scissors", "paper", "paper", "paper", "scissors", "rock"], [1, 2], 6, 1],
  ])("%s", (_name, throws, wins, round, winner) => {
    const s = play(throws);
    expect(s.wins).toEqual(wins);
    expect(s.round).toBe(round);
    expect(R.result(s)).toEqual(winner === null ? null : { winner });
  });

  it("offers nothing after the match and raises on a further throw", () => {
    const over = play(["rock", "scissors", "rock", "scissors"]);
    expect(R.legalMoves(over)).toEqual([]);
    expect(() => R.applyMove(over, "rock")).toThrow("illegal throw rock");
  });

  it("raises on anything but the three throws", () => {
    expect(() => R.applyMove(R.newState(0), "lizard" as Throw)).toThrow("illegal throw lizard");
  });
});

describe("RpsBot", () => {
  it.each([
    [0, "rock"],
    [0.34, "paper"],
    [0.999, "scissors"],
  ])("maps random %f to %s without reading the state", (r, expected) => {
    expect(RpsBot.chooseMove(undefined as unknown as RpsState, fixedRandom(r))).toBe(expected);
  });

  it("waits 500 to 1200 ms", () => {
    expect([RpsBot.thinkDelayMs(fixedRandom(0)), RpsBot.thinkDelayMs(fixedRandom(0.999999))]).toEqual([500, 1200]);
  });
});
