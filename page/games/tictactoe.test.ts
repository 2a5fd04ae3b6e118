import { describe, expect, it } from "vitest";
import { deepFreeze } from "./test-support";
import { TicTacToeGame as T, type TicTacToeState } from "./tictactoe";
import type { Seat } from "./types";

/** "X" is seat 0, "O" seat 1, "." empty; the seat to move is given. */
function board(cells: string, next: Seat = 0): TicTacToeState {
  const board = [...cells.replace(/\s/g, "")].map((c) => (c === "X" ? 0 : c === "O" ? 1 : null));
  return deepFreeze({ board, next });
}

describe("TicTacToeGame", () => {
  it.each([
    ["in progress", "X.. .O. ...", null],
    ["a row", "XXX OO. ...", 0],
    ["a diagonal", "O.X .OX X.O", 1],
    ["a full board that also holds a line is a win", "XOX XOO XXX", 0],
    ["a full board without a line", "XOX XOO OXX", "draw"],
    ["both seats holding a line: the first line in order decides", "OOO XXX ...", 1],
    ["both seats: a column before a diagonal", "XO. XOX X.O", 0],
  ])("result of %s", (_name, cells, winner) => {
    expect(T.result(board(cells))).toEqual(winner === null ? null : { winner });
  });

  it("starts empty with seat 0 to move and offers the empty cells in order", () => {
    const s = T.newState(123);
    expect(T.turn(s)).toBe(0);
    expect(T.legalMoves(s)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(T.legalMoves(board("X.O .X. ..."))).toEqual([1, 3, 5, 6, 7, 8]);
  });

  it("offers no move once a line is made, even with cells left", () => {
    expect(T.legalMoves(board("XXX OO. ...", 1))).toEqual([]);
  });

  it("returns a new state and leaves the given one alone", () => {
    const before = board("... ... ...");
    const after = T.applyMove(before, 4);
    expect(after).toEqual({ board: [null, null, null, null, 0, null, null, null, null], next: 1 });
    expect(before.board[4]).toBeNull();
  });

  it.each([
    ["a taken cell", board("X.. ... ..."), 0, "illegal move 0"],
    ["a cell off the board", board("... ... ..."), 9, "illegal move 9"],
    ["a cell number as text", board("... ... ..."), "4", "illegal move 4"],
    ["any cell after a win", board("XXX OO. ...", 1), 8, "illegal move 8"],
  ])("raises for %s", (_name, state, move, message) => {
    expect(() => T.applyMove(state, move as number)).toThrow(message);
  });
});
