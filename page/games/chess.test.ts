import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChessGame as C, type ChessMove, type Fen } from "./chess";
import { POSITIONS } from "./chess-fixtures";
import { Match } from "./match";
import { ScriptedRemote } from "./test-support";

function play(fen: Fen, moves: string[]): Fen {
  return moves.reduce((f, m) => C.applyMove(f, { from: m.slice(0, 2), to: m.slice(2, 4) }), fen);
}

describe("ChessGame", () => {
  it("starts from the standard position with 20 moves for white", () => {
    const start = C.newState(99);
    expect(start).toBe(POSITIONS.start);
    expect([C.turn(start), C.legalMoves(start).length, C.result(start)]).toEqual([0, 20, null]);
  });

  it("ends fool's mate with a win for black", () => {
    const mated = play(POSITIONS.start, ["f2f3", "e7e5", "g2g4", "d8h4"]);
    expect([C.turn(mated), C.result(mated), C.legalMoves(mated)]).toEqual([0, { winner: 1 }, []]);
  });

  it.each<[string, ChessMove, string]>([
    ["no piece named becomes a queen", { from: "a7", to: "a8" }, "Q7/8/8/8/8/8/8/k6K b - - 0 1"],
    ["a named piece is kept", { from: "a7", to: "a8", promotion: "n" }, "N7/8/8/8/8/8/8/k6K b - - 0 1"],
  ])("promotes: %s", (_name, move, fen) => {
    expect(C.applyMove("8/P7/8/8/8/8/8/k6K w - - 0 1", move)).toBe(fen);
  });

  it("lists a pawn move to the last rank once per promotion piece", () => {
    const promotions = C.legalMoves("8/P7/8/8/8/8/8/k6K w - - 0 1").filter((m) => m.from === "a7");
    expect(promotions).toEqual(["n", "b", "r", "q"].map((promotion) => ({ from: "a7", to: "a8", promotion })));
  });

  it("keeps castling rights and en passant in the state it returns", () => {
    const castled = C.applyMove(POSITIONS.castlingThroughCheck.replace("5r2", "8"), { from: "e1", to: "g1" });
    expect(castled).toBe("r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1");
    expect(C.legalMoves(POSITIONS.enPassant)).toContainEqual({ from: "e5", to: "d6" });
    expect(C.applyMove(POSITIONS.enPassant, { from: "e5", to: "d6" })).toBe("rnbqkbnr/1pp1pppp/p2P4/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3");
  });

  it.each<[string, Fen, { winner: 0 | 1 | "draw" } | null]>([
    ["two kings", "8/8/8/4k3/8/8/8/4K3 w - - 0 1", { winner: "draw" }],
    ["kings and one bishop", "8/8/8/4k3/8/8/8/2B1K3 b - - 0 1", { winner: "draw" }],
    ["kings and one knight", "8/8/8/4k3/8/8/8/1N2K3 b - - 0 1", { winner: "draw" }],
    ["bishops all on dark squares", "5b2/8/8/4k3/8/8/3B4/2B1K3 w - - 0 1", { winner: "draw" }],
    ["bishops on both colours", "2b5/8/8/4k3/8/8/8/2B1K3 w - - 0 1", null],
    ["two knights", "8/8/8/4k3/8/8/8/1N2KN2 w - - 0 1", null],
    ["a knight each", "1n6/8/8/4k3/8/8/8/1N2K3 w - - 0 1", null],
    ["a pawn", "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", null],
    ["stalemate", "k7/8/1Q6/8/8/8/8/7K b - - 0 1", { winner: "draw" }],
    ["half-move clock at 100", "k7/7Q/1K6/8/8/8/8/8 b - - 100 80", { winner: "draw" }],
    ["half-move clock at 99", "k7/7Q/1K6/8/8/8/8/8 b - - 99 80", null],
  ])("result with %s", (_name, fen, outcome) => {
    expect(C.result(fen)).toEqual(outcome);
  });

  it("tests checkmate before the fifty-move rule", () => {
    const mated = C.applyMove("k7/7Q/1K6/8/8/8/8/8 w - - 99 80", { from: "h7", to: "b7" });
    expect(mated.split(" ")[4]).toBe("100");
    expect(C.result(mated)).toEqual({ winner: 0 });
  });

  it("never ends a game on repetition", () => {
    const knights = ["g1f3", "g8f6", "f3g1", "f6g8"];
    const repeated = play(POSITIONS.start, [...knights, ...knights, ...knights]);
    expect([C.result(repeated), C.legalMoves(repeated).length]).toEqual([null, 20]);
  });

  it.each<[string, unknown, string]>([
    ["a move no piece can make", { from: "e2", to: "e5" }, 'illegal move {"from":"e2","to":"e5"}'],
    ["the other side's move", { from: "e7", to: "e5" }, 'illegal move {"from":"e7","to":"e5"}'],
    ["a move as text", "e4", "illegal move e4"],
    ["a king as promotion", { from: "e2", to: "e4", promotion: "k" }, "illegal move"],
    ["a missing square", { from: "e2" }, "illegal move"],
    ["a square of the wrong kind", { from: "e2", to: 36 }, "illegal move"],
    ["nothing", null, "illegal move null"],
  ])("raises on %s", (_name, move, message) => {
    expect(() => C.applyMove(POSITIONS.start, move as ChessMove)).toThrow(message);
  });

  it("ignores a promotion piece on a move that does not promote", () => {
    expect(C.applyMove(POSITIONS.start, { from: "e2", to: "e4", promotion: "n" })).toBe(play(POSITIONS.start, ["e2e4"]));
  });
});

describe("a chess match", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("ends as the opponent's forfeit when they send an illegal move", () => {
    const remote = new ScriptedRemote<Fen, ChessMove>();
    const match = new Match(C, remote, () => {}, { mySeat: 0 });
    match.resume();
    match.play({ from: "e2", to: "e4" });
    remote.move({ from: "e7", to: "e4" });
    expect([match.outcome, match.opponentLeft, match.personal]).toEqual([{ winner: 0 }, true, "won"]);
  });
});
