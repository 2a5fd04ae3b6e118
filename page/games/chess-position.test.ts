import { Chess } from "chess.js";
import { describe, expect, it } from "vitest";
import { pieceValues, toChessMove } from "./chess";
import { POSITIONS } from "./chess-fixtures";
import { ChessPosition, squareName } from "./chess-position";

// ChessPosition reaches into chess.js; these tests pin it to the library's public behaviour.
describe.each(Object.entries(POSITIONS))("ChessPosition on %s", (_name, fen) => {
  const publicMoves = () =>
    new Chess(fen)
      .moves({ verbose: true })
      .map((m) => (m.promotion ? { from: m.from, to: m.to, promotion: m.promotion } : { from: m.from, to: m.to }));

  it("lists the library's legal moves in its own order", () => {
    expect(new ChessPosition(fen).legalMoves().map(toChessMove)).toEqual(publicMoves());
  });

  it("gives the legal moves as pseudo moves that keep the own king safe", () => {
    const position = new ChessPosition(fen);
    const mover = position.turn;
    const kept = position.pseudoMoves().filter((m) => {
      position.make(m);
      const safe = !position.kingAttacked(mover);
      position.undo();
      return safe;
    });
    expect(kept.map(toChessMove)).toEqual(publicMoves());
  });

  it("restores the position exactly after make and undo, to the move counters", () => {
    const position = new ChessPosition(fen);
    for (const move of position.pseudoMoves()) {
      position.make(move);
      position.undo();
    }
    expect((position as unknown as { chess: Chess }).chess.fen()).toBe(new Chess(fen).fen());
  });

  it("agrees with the library on check and on having a move", () => {
    const position = new ChessPosition(fen);
    const chess = new Chess(fen);
    expect([position.kingAttacked(position.turn), position.hasLegalMove()]).toEqual([chess.isCheck(), chess.moves().length > 0]);
  });
});

describe("ChessPosition helpers", () => {
  it.each([
    [0, "a8"],
    [7, "h8"],
    [112, "a1"],
    [119, "h1"],
    [52, "e5"],
  ])("names square %i %s", (square, name) => {
    expect(squareName(square)).toBe(name);
  });

  it("counts material from either side", () => {
    const position = new ChessPosition(POSITIONS.backRank);
    // White: rook and four pawns; black: rook, queen, three pawns.
    expect([position.material("w", pieceValues), position.material("b", pieceValues)]).toEqual([-8, 8]);
  });
});
