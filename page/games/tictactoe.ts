import { illegal, otherSeat, type Game, type Outcome, type Seat } from "./types";

export interface TicTacToeState {
  /** Cells 0 to 8 row by row from the top left: null or the seat that took it. */
  readonly board: readonly (Seat | null)[];
  readonly next: Seat;
}

/** Tested in this order; the first complete line decides. */
const LINES = [
  [0, 1, 2],
  [3, 4, 5],
  [6, 7, 8],
  [0, 3, 6],
  [1, 4, 7],
  [2, 5, 8],
  [0, 4, 8],
  [2, 4, 6],
] as const;

function result({ board }: TicTacToeState): Outcome {
  for (const [a, b, c] of LINES) {
    const seat = board[a];
    if (seat !== null && board[b] === seat && board[c] === seat) return { winner: seat };
  }
  return board.every((cell) => cell !== null) ? { winner: "draw" } : null;
}

function legalMoves(state: TicTacToeState): number[] {
  if (result(state) !== null) return [];
  const cells: number[] = [];
  state.board.forEach((cell, i) => {
    if (cell === null) cells.push(i);
  });
  return cells;
}

export const TicTacToeGame: Game<TicTacToeState, number> = {
  id: "tictactoe",
  newState: () => ({ board: Array<Seat | null>(9).fill(null), next: 0 }),
  turn: (state) => state.next,
  legalMoves,
  applyMove(state, move) {
    if (!legalMoves(state).includes(move)) throw illegal("move", move);
    return {
      board: state.board.map((cell, i) => (i === move ? state.next : cell)),
      next: otherSeat(state.next),
    };
  },
  result,
};
