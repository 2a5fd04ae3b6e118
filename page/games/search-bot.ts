import { thinkDelay } from "./random";
import type { Bot, Game, Random, Seat } from "./types";

type Value = -1 | 0 | 1;

/**
 * Full game-tree search (no depth limit, memoised per instance) with a
 * random move at `rate`. Among equal moves the first legal one wins.
 * One instance per match: the memo is never shared.
 */
export class SearchBot<S, M> implements Bot<S, M> {
  readonly game: Game<S, M>;
  readonly rate: number;
  readonly memo = new Map<string, Value>();
  readonly thinkDelayMs = thinkDelay(600, 2200);

  constructor(game: Game<S, M>, rate = 0.15) {
    this.game = game;
    this.rate = rate;
  }

  chooseMove(state: S, random: Random = Math.random): M {
    const moves = this.game.legalMoves(state);
    if (random() < this.rate) return moves[Math.floor(random() * moves.length)];
    const seat = this.game.turn(state);
    let best = moves[0];
    let bestValue = -Infinity;
    for (const move of moves) {
      const value = this.value(this.game.applyMove(state, move), seat);
      if (value > bestValue) {
        best = move;
        bestValue = value;
      }
    }
    return best;
  }

  /** 1 when `seat` wins with best play from both sides, -1 when it loses, 0 for a draw. */
  value(state: S, seat: Seat): Value {
    const outcome = this.game.result(state);
    if (outcome) return outcome.winner === "draw" ? 0 : outcome.winner === seat ? 1 : -1;
    const key = `${seat}:${JSON.stringify(state)}`;
    const known = this.memo.get(key);
    if (known !== undefined) return known;
    const maximise = this.game.turn(state) === seat;
    let value: Value = maximise ? -1 : 1;
    for (const move of this.game.legalMoves(state)) {
      const v = this.value(this.game.applyMove(state, move), seat);
      value = (maximise ? Math.max(value, v) : Math.min(value, v)) as Value;
    }
    this.memo.set(key, value);
    return value;
  }
}
