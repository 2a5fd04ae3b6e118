import { describe, expect, it } from "vitest";
import { SearchBot } from "./search-bot";
import { fixedRandom } from "./test-support";
import { TicTacToeGame as T, type TicTacToeState } from "./tictactoe";
import type { Seat } from "./types";

const NO_RANDOM_MOVE = () => 0.99;

function after(moves: number[]): TicTacToeState {
  return moves.reduce((s, m) => T.applyMove(s, m), T.newState(0));
}

/** Every game the bot can reach when the other seat tries every move. */
function worstResultFor(bot: SearchBot<TicTacToeState, number>, botSeat: Seat, state: TicTacToeState): number {
  const outcome = T.result(state);
  if (outcome) return outcome.winner === "draw" ? 0 : outcome.winner === botSeat ? 1 : -1;
  if (T.turn(state) === botSeat) {
    return worstResultFor(bot, botSeat, T.applyMove(state, bot.chooseMove(state, NO_RANDOM_MOVE)));
  }
  return Math.min(...T.legalMoves(state).map((m) => worstResultFor(bot, botSeat, T.applyMove(state, m))));
}

describe("SearchBot over tic-tac-toe", () => {
  it("answers the centre with the first corner: every corner draws, the lowest wins the tie", () => {
    const bot = new SearchBot(T, 0.12);
    const state = after([4]);
    expect(bot.chooseMove(state, NO_RANDOM_MOVE)).toBe(0);
    expect([0, 2, 6, 8].map((c) => bot.value(T.applyMove(state, c), 1))).toEqual([0, 0, 0, 0]);
    expect([1, 3, 5, 7].map((c) => bot.value(T.applyMove(state, c), 1))).toEqual([-1, -1, -1, -1]);
  });

  it("answers the corner 0 with the centre, the only reply that does not lose", () => {
    const bot = new SearchBot(T);
    const state = after([0]);
    expect(bot.chooseMove(state, NO_RANDOM_MOVE)).toBe(4);
    const losing = T.legalMoves(state).filter((c) => bot.value(T.applyMove(state, c), 1) < 0);
    expect(losing).toEqual([1, 2, 3, 5, 6, 7, 8]);
  });

  it.each<Seat>([0, 1])("never loses in seat %i without random moves", (seat) => {
    expect(worstResultFor(new SearchBot(T), seat, T.newState(0))).toBe(0);
  });

  it("values a slow win like a quick one, so the lower cell wins the tie", () => {
    // O (to move) wins at once in 5, or in two moves after 2 blocks X and forks.
    const bot = new SearchBot(T);
    const state = after([0, 3, 1, 4, 8]);
    expect([2, 5].map((c) => bot.value(T.applyMove(state, c), 1))).toEqual([1, 1]);
    expect(bot.chooseMove(state, NO_RANDOM_MOVE)).toBe(2);
  });

  it.each([
    // Legal moves after the centre: 0 1 2 3 5 6 7 8; index floor(0.5 * 8) = 4 is cell 5.
    ["a draw below the rate plays the move a second draw picks", [0.119, 0.5], 5],
    ["a draw at the rate searches", [0.12], 0],
  ])("with rate 0.12, %s", (_name, draws, expected) => {
    expect(new SearchBot(T, 0.12).chooseMove(after([4]), fixedRandom(...draws))).toBe(expected);
  });

  it("defaults to a random-move rate of 0.15 and 600 to 2200 ms", () => {
    const bot = new SearchBot(T);
    expect(bot.rate).toBe(0.15);
    expect([bot.thinkDelayMs(fixedRandom(0)), bot.thinkDelayMs(fixedRandom(0.999999))]).toEqual([600, 2200]);
  });
});
