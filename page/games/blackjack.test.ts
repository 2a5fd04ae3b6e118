import { describe, expect, it } from "vitest";
import {
  BlackjackGame as B,
  cardValue,
  dealFrom,
  dealerPhrase,
  dealerResults,
  handTotal,
  seatDone,
  type BlackjackMove,
  type BlackjackState,
  type Card,
} from "./blackjack";
import { BlackjackBot } from "./blackjack-bot";
import { deepFreeze, fixedRandom } from "./test-support";
import type { Personal } from "./types";

/** A fresh deal from a deck that begins with `top`: seat 0, seat 1, dealer, then the draws. */
function dealt(top: Card[]): BlackjackState {
  return deepFreeze(dealFrom([...top, ...Array<Card>(52 - top.length).fill(2)]));
}

function play(state: BlackjackState, moves: BlackjackMove[]): BlackjackState {
  return moves.reduce((s, m) => deepFreeze(B.applyMove(s, m)), state);
}

const A = 1,
  J = 11,
  Q = 12,
  K = 13;

describe("card values", () => {
  it.each([
    [A, 11],
    [2, 2],
    [10, 10],
    [J, 10],
    [Q, 10],
    [K, 10],
  ])("card %i counts %i", (card, value) => {
    expect(cardValue(card)).toBe(value);
  });

  it.each<[Card[], number]>([
    [[A, A, 9], 21],
    [[A, K, 5], 16],
    [[A, K], 21],
    [[A, A], 12],
    [[A, A, A, A], 14],
    [[K, Q, 2], 22],
    [[A, 6, A, 9], 17],
  ])("hand %j totals %i", (cards, total) => {
    expect(handTotal(cards)).toBe(total);
  });
});

describe("BlackjackGame", () => {
  it("deals seed 1 from the exact Fisher-Yates pass, and both seats lose when they stand", () => {
    const start = deepFreeze(B.newState(1));
    expect(start.deck.slice(0, 10)).toEqual([12, 6, 11, 11, 5, 6, 12, 3, 7, 4]);
    expect([...start.deck].sort((a, b) => a - b)).toEqual(Array.from({ length: 52 }, (_, i) => Math.floor(i / 4) + 1));
    expect([start.hands, start.dealer, start.pos]).toEqual([
      [
        [12, 6],
        [11, 11],
      ],
      [5, 6],
      6,
    ]);
    const end = play(start, ["stand", "stand"]);
    expect([end.dealer, handTotal(end.dealer), end.dealerDone, end.pos]).toEqual([[5, 6, 12], 21, true, 7]);
    expect([B.result(end), dealerResults(end, 0), dealerResults(end, 1)]).toEqual([
      { winner: "draw" },
      { you: "lost", them: "lost" },
      { you: "lost", them: "lost" },
    ]);
  });

  it("gives the same deck for the same seed and another for another seed", () => {
    expect(B.newState(0).deck).toEqual(B.newState(0).deck);
    expect(B.newState(0).deck).not.toEqual(B.newState(1).deck);
  });

  it("passes the turn without a stand when a hit reaches exactly 21", () => {
    const s = play(dealt([K, 5, 9, 8, 10, 7, 6]), ["hit"]);
    expect([handTotal(s.hands[0]), seatDone(s, 0), s.stood[0], B.turn(s)]).toEqual([21, true, false, 1]);
  });

  it("lets the dealer play right after seat 0 when seat 1 is done on the deal", () => {
    const start = dealt([9, 5, A, K, 10, 6, 3, 4]);
    expect([seatDone(start, 1), B.turn(start)]).toEqual([true, 0]);
    const s = play(start, ["hit", "stand"]);
    expect([s.hands[1], s.dealer, s.dealerDone]).toEqual([[A, K], [10, 6, 4], true]);
  });

  it("waits for seat 1's move when both are done on the deal, and deals its hit like any other", () => {
    const start = dealt([A, K, K, A, 10, 6, 5, 9]);
    expect([seatDone(start, 0), seatDone(start, 1), B.turn(start), start.dealerDone]).toEqual([true, true, 1, false]);
    const s = play(start, ["hit"]);
    // Soft 21 plus 5 counts the ace as 1: 16, so seat 1 goes on.
    expect([s.hands[1], handTotal(s.hands[1]), B.turn(s), s.dealerDone]).toEqual([[K, A, 5], 16, 1, false]);
    expect(play(s, ["stand"]).dealer).toEqual([10, 6, 9]);
  });

  it("makes the dealer stand on a soft 17", () => {
    const s = play(dealt([10, 9, 10, 8, A, 6]), ["stand", "stand"]);
    expect([s.dealer, handTotal(s.dealer)]).toEqual([[A, 6], 17]);
  });

  it.each<[string, Card[], BlackjackMove[], Personal, Personal]>([
    ["both beat a busting dealer", [10, 8, 10, 7, 10, 6, K], ["stand", "stand"], "won", "won"],
    ["a bust seat loses even when the dealer busts", [10, 6, 10, 7, 10, 6, K, 9], ["hit", "stand"], "lost", "won"],
    ["one wins while the other pushes", [10, 9, 10, 8, 10, 8], ["stand", "stand"], "won", "drew"],
    ["both lose to a higher dealer", [10, 7, 10, 6, 10, 9], ["stand", "stand"], "lost", "lost"],
  ])("%s", (_name, top, moves, seat0, seat1) => {
    const end = play(dealt(top), moves);
    expect(end.dealerDone).toBe(true);
    expect(dealerResults(end, 0)).toEqual({ you: seat0, them: seat1 });
    expect(B.personal!(end, 1)).toBe(seat1);
  });

  it("offers nothing once the dealer is done and raises on every further move", () => {
    const end = play(dealt([10, 9, 10, 8, 10, 8]), ["stand", "stand"]);
    expect(B.legalMoves(end)).toEqual([]);
    expect(() => B.applyMove(end, "hit")).toThrow("illegal move hit");
    expect(() => B.applyMove(dealt([10, 9]), "double" as BlackjackMove)).toThrow("illegal move double");
  });

  it("never runs the deck dry when both seats hit to 17 or more", () => {
    for (let seed = 0; seed < 500; seed++) {
      let s = B.newState(seed);
      while (!s.dealerDone) s = B.applyMove(s, handTotal(s.hands[B.turn(s)]) < 17 ? "hit" : "stand");
      expect(s.pos).toBeLessThanOrEqual(52);
      expect([...s.hands[0], ...s.hands[1], ...s.dealer].every((c) => c >= 1 && c <= 13)).toBe(true);
    }
  });

  it.each<["You" | "They", Personal, string]>([
    ["You", "won", "You beat the dealer"],
    ["They", "lost", "They lost to the dealer"],
    ["You", "drew", "You pushed with the dealer"],
  ])("phrases %s %s as %s", (subject, result, phrase) => {
    expect(dealerPhrase(subject, result)).toBe(phrase);
  });
});

describe("BlackjackBot", () => {
  const NO_FLIP = 0.5;
  it.each<[string, Card[], BlackjackMove]>([
    ["hits below 12 against a weak dealer", [5, 6, 10, 10, 6, 9], "hit"],
    ["stands on 12 against a weak dealer", [10, 2, 10, 10, 6, 9], "stand"],
    ["hits 16 against a 7", [10, 6, 10, 10, 7, 9], "hit"],
    ["hits 16 against an ace", [10, 6, 10, 10, A, 9], "hit"],
    ["hits 16 against a king", [10, 6, 10, 10, K, 9], "hit"],
    ["stands on 17 against an ace", [10, 7, 10, 10, A, 9], "stand"],
  ])("%s", (_name, top, move) => {
    expect(BlackjackBot.chooseMove(dealt(top), fixedRandom(NO_FLIP))).toBe(move);
  });

  it("plays the seat to move: seat 1 once seat 0 is done", () => {
    const s = play(dealt([10, 9, 5, 4, 6, 9]), ["stand"]);
    expect(BlackjackBot.chooseMove(s, fixedRandom(NO_FLIP))).toBe("hit");
  });

  it.each([
    [0.0799, "stand"],
    [0.08, "hit"],
  ])("flips its choice when the draw is below 0.08 (draw %f)", (r, move) => {
    expect(BlackjackBot.chooseMove(dealt([5, 6, 10, 10, 6, 9]), fixedRandom(r))).toBe(move);
  });

  it("waits 700 to 1800 ms", () => {
    expect([BlackjackBot.thinkDelayMs(fixedRandom(0)), BlackjackBot.thinkDelayMs(fixedRandom(0.999999))]).toEqual([700, 1800]);
  });
});
