import { Chess, type Color, type PieceSymbol } from "chess.js";

/** chess.js's own move record: squares are 0x88 indices (a8 = 0, h1 = 119). */
export interface RawMove {
  readonly color: Color;
  readonly from: number;
  readonly to: number;
  readonly piece: PieceSymbol;
  readonly captured?: PieceSymbol;
  readonly promotion?: PieceSymbol;
  readonly flags: number;
}

/** The chess.js 1.4 internals used here; its public move()/moves() build SAN and FEN per move. */
interface ChessInternals {
  _turn: Color;
  _board: ({ type: PieceSymbol; color: Color } | undefined)[];
  _moves(options: { legal: boolean; piece?: PieceSymbol }): RawMove[];
  _makeMove(move: RawMove): void;
  _undoMove(): unknown;
  _isKingAttacked(color: Color): boolean;
}

function hasInternals(chess: object): chess is ChessInternals {
  const c = chess as Partial<Record<keyof ChessInternals, unknown>>;
  return (
    typeof c._moves === "function" &&
    typeof c._makeMove === "function" &&
    typeof c._undoMove === "function" &&
    typeof c._isKingAttacked === "function" &&
    Array.isArray(c._board)
  );
}

export function opponent(color: Color): Color {
  return color === "w" ? "b" : "w";
}

/** "a8" for 0, "h1" for 119. */
export function squareName(square: number): string {
  return "abcdefgh"[square & 15] + String(8 - (square >> 4));
}

/**
 * A position with cheap make/undo and legality tests, for move lists and the
 * bot's search. Moves made here keep no repetition count and build no SAN.
 */
export class ChessPosition {
  private readonly chess: ChessInternals;

  constructor(fen: string) {
    const chess = new Chess(fen);
    if (!hasInternals(chess)) throw new Error("chess.js internals changed: ChessPosition needs chess.js 1.4");
    this.chess = chess;
  }

  get turn(): Color {
    return this.chess._turn;
  }

  /** Every legal move, in the library's own order. */
  legalMoves(): RawMove[] {
    return this.chess._moves({ legal: true });
  }

  /** Moves that may leave the mover's own king in check; filter with `kingAttacked`. */
  pseudoMoves(): RawMove[] {
    return this.chess._moves({ legal: false });
  }

  make(move: RawMove): void {
    this.chess._makeMove(move);
  }

  undo(): void {
    this.chess._undoMove();
  }

  kingAttacked(color: Color): boolean {
    return this.chess._isKingAttacked(color);
  }

  /** Stops at the first legal move; king moves first, the likeliest way out of a check. */
  hasLegalMove(): boolean {
    return this.anyKeepsKingSafe(this.chess._moves({ legal: false, piece: "k" })) || this.anyKeepsKingSafe(this.pseudoMoves());
  }

  private anyKeepsKingSafe(moves: RawMove[]): boolean {
    const mover = this.turn;
    for (const move of moves) {
      this.make(move);
      const safe = !this.kingAttacked(mover);
      this.undo();
      if (safe) return true;
    }
    return false;
  }

  /** The sum of `values` over all pieces, plus for `side`'s and minus for the other's. */
  material(side: Color, values: Readonly<Record<PieceSymbol, number>>): number {
    let sum = 0;
    for (const piece of this.chess._board) {
      if (piece) sum += piece.color === side ? values[piece.type] : -values[piece.type];
    }
    return sum;
  }
}
