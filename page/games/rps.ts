import { thinkDelay } from "./random";
import { illegal, type Bot, type Game, type Outcome, type Random, type Seat } from "./types";

export type Throw = "rock" | "paper" | "scissors";

export interface RpsState {
  /** The round under way: each seat's throw, null until thrown. */
  readonly picks: readonly [Throw | null, Throw | null];
  /** Rounds won, by seat. */
  readonly wins: readonly [number, number];
  /** Starts at 1; tied rounds count too. */
  readonly round: number;
}

export const THROWS: readonly Throw[] = ["rock", "paper", "scissors"];

const BEATS: Record<Throw, Throw> = { rock: "scissors", paper: "rock", scissors: "paper" };

const WINS_NEEDED = 2;

function result(state: RpsState): Outcome {
  const winner: Seat | null = state.wins[0] >= WINS_NEEDED ? 0 : state.wins[1] >= WINS_NEEDED ? 1 : null;
  return winner === null ? null : { winner };
}

function legalMoves(state: RpsState): Throw[] {
  return result(state) === null ? [...THROWS] : [];
}

/** Simultaneous and first to two round wins; seat 0's throw is always applied first. */
export const RpsGame: Game<RpsState, Throw> = {
  id: "rps",
  simultaneous: true,
  newState: () => ({ picks: [null, null], wins: [0, 0], round: 1 }),
  turn: (state) => (state.picks[0] === null ? 0 : 1),
  legalMoves,
  applyMove(state, move) {
    if (!legalMoves(state).includes(move)) throw illegal("throw", move);
    const [first] = state.picks;
    if (first === null) return { ...state, picks: [move, null] };
    const wins: [number, number] = [...state.wins];
    if (BEATS[first] === move) wins[0] += 1;
    else if (BEATS[move] === first) wins[1] += 1;
    return { picks: [null, null], wins, round: state.round + 1 };
  },
  result,
};

/** Throws uniformly at random; never reads the state (which holds the user's throw). */
export const RpsBot: Bot<RpsState, Throw> = {
  chooseMove: (_state, random: Random = Math.random) => THROWS[Math.floor(random() * THROWS.length)],
  thinkDelayMs: thinkDelay(500, 1200),
};
