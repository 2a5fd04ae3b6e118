import { Chess, DEFAULT_POSITION, type PieceSymbol } from "chess.js";
import { ChessPosition, squareName, type RawMove } from "./chess-position";
import { illegal, type Game } from "./types";

/** A position in Forsyth–Edwards Notation; the state keeps no move history. */
export type Fen = string;

export type Promotion = "q" | "r" | "b" | "n";

/** Squares in algebraic form; `promotion` is present only on promotion moves. */
export interface ChessMove {
  readonly from: string;
  readonly to: string;
  readonly promotion?: Promotion;
}

/** The bot's material values. */
export const pieceValues: Readonly<Record<PieceSymbol, number>> = { p: 1, n: 3, b: 3, r: 5, q: 9, k: 0 };

const PROMOTIONS: readonly string[] = ["q", "r", "b", "n"];

export function toChessMove(move: RawMove): ChessMove {
  const from = squareName(move.from);
  const to = squareName(move.to);
  return move.promotion ? { from, to, promotion: move.promotion as Promotion } : { from, to };
}

/** A remote move is untrusted JSON: only a well-formed record reaches the rules library. */
function isChessMove(move: unknown): move is ChessMove {
  if (typeof move !== "object" || move === null) return false;
  const { from, to, promotion } = move as Record<string, unknown>;
  return (
    typeof from === "string" &&
    typeof to === "string" &&
    (promotion === undefined || (typeof promotion === "string" && PROMOTIONS.includes(promotion)))
  );
}

export const ChessGame: Game<Fen, ChessMove> = {
  id: "chess",

  newState: () => DEFAULT_POSITION,

  turn: (fen) => (fen.split(" ")[1] === "w" ? 0 : 1),

  legalMoves: (fen) => new ChessPosition(fen).legalMoves().map(toChessMove),

  /** A pawn reaching the last rank becomes a queen unless the move names a piece. */
  applyMove(fen, move) {
    if (!isChessMove(move)) throw illegal("move", move);
    const chess = new Chess(fen);
    try {
      chess.move({ from: move.from, to: move.to, promotion: move.promotion ?? "q" });
    } catch {
      throw illegal("move", move);
    }
    return chess.fen();
  },

  /** Checkmate first, so a mate that also reaches the fifty-move mark wins. Repetition never ends a game. */
  result(fen) {
    const chess = new Chess(fen);
    if (chess.isCheckmate()) return { winner: chess.turn() === "w" ? 1 : 0 };
    if (chess.isStalemate() || chess.isDrawByFiftyMoves() || chess.isInsufficientMaterial()) {
      return { winner: "draw" };
    }
    return null;
  },
};
