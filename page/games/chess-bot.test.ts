import { Chess, type Color } from "chess.js";
import { describe, expect, it } from "vitest";
import { ChessGame as C, pieceValues, type ChessMove, type Fen, type Promotion } from "./chess";
import { ChessBot } from "./chess-bot";
import { POSITIONS } from "./chess-fixtures";
import { seededRandom } from "./random";
import { fixedRandom } from "./test-support";
import type { Random } from "./types";

/**
 * The bot's scores before the jitter, from the library's public API alone: a
 * mate is a SAN ending in "#", material is read from the FEN after the reply.
 */
function referenceScores(fen: Fen): { move: ChessMove; score: number }[] {
  const chess = new Chess(fen);
  const us: Color = chess.turn();
  const balance = (after: Fen) =>
    [...after.split(" ")[0]].reduce((sum, c) => {
      const type = c.toLowerCase() as keyof typeof pieceValues;
      if (!(type in pieceValues)) return sum;
      return sum + ((c === type) === (us === "b") ? 1 : -1) * pieceValues[type];
    }, 0);
  return chess.moves({ verbose: true }).map((move) => {
    let score: number;
    if (move.san.endsWith("#")) score = 1000;
    else {
      chess.move(move);
      const replies = chess.moves({ verbose: true });
      chess.undo();
      score = replies.length === 0 ? 0 : Math.min(...replies.map((r) => (r.san.endsWith("#") ? -1000 : balance(r.after))));
    }
    const promotion = move.promotion as Promotion | undefined;
    return { move: promotion ? { from: move.from, to: move.to, promotion } : { from: move.from, to: move.to }, score };
  });
}

/** The bot's choice: the first move whose jittered score beats the best by more than 1e-9. */
function referenceChoice(scored: { move: ChessMove; score: number }[], random: Random): ChessMove {
  let best = -Infinity;
  let bestMove: ChessMove | null = null;
  for (const { move, score } of scored) {
    const jittered = score + random() * 0.5;
    if (jittered > best + 1e-9) {
      best = jittered;
      bestMove = move;
    }
  }
  return bestMove!;
}

const SEEDS = [1, 2, 3];

/** Whether the opponent can mate at once after `move`. */
function allowsMateInOne(fen: Fen, move: ChessMove): boolean {
  const after = C.applyMove(fen, move);
  return C.legalMoves(after).some((reply) => C.result(C.applyMove(after, reply))?.winner === C.turn(after));
}

describe("ChessBot", () => {
  // Not "mated" (no move to choose) nor "castlingThroughCheck" (slow for the reference; kiwipete castles too).
  const compared = Object.entries(POSITIONS).filter(([name]) => name !== "mated" && name !== "castlingThroughCheck");
  it.each(compared)("chooses exactly the reference move on %s, whatever the random source", (_name, fen) => {
    const scored = referenceScores(fen);
    for (let seed = 0; seed < 40; seed++) {
      expect(ChessBot.chooseMove(fen, seededRandom(seed))).toEqual(referenceChoice(scored, seededRandom(seed)));
    }
  });

  it.each(SEEDS)("takes a free queen (seed %i)", (seed) => {
    // White to move, the black queen on d4 is unprotected and the rook on d2 takes it.
    const fen = "6k1/5ppp/8/8/3q4/8/3R1PPP/6K1 w - - 0 1";
    expect(ChessBot.chooseMove(fen, seededRandom(seed))).toEqual({ from: "d2", to: "d4" });
  });

  it.each(SEEDS)("leaves the queen when taking it allows mate in one (seed %i)", (seed) => {
    const fen = POSITIONS.backRank;
    expect(allowsMateInOne(fen, { from: "b5", to: "d5" })).toBe(true);
    const move = ChessBot.chooseMove(fen, seededRandom(seed));
    expect(move).not.toEqual({ from: "b5", to: "d5" });
    expect(allowsMateInOne(fen, move)).toBe(false);
  });

  it.each(SEEDS)("plays mate in one when it has one (seed %i)", (seed) => {
    const fen = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
    expect(ChessBot.chooseMove(fen, seededRandom(seed))).toEqual({ from: "a1", to: "a8" });
  });

  it("promotes to a queen, the most material", () => {
    expect(ChessBot.chooseMove("8/P7/8/8/8/8/7p/k6K w - - 0 1", fixedRandom(...Array(10).fill(0)))).toEqual({
      from: "a7",
      to: "a8",
      promotion: "q",
    });
  });

  it("stalemates when behind in material, since stalemate scores 0", () => {
    // King alone against king and pawn: only Kc2 stalemates.
    const fen = "8/8/8/8/8/2K5/p7/k7 w - - 0 1";
    for (const seed of SEEDS) expect(ChessBot.chooseMove(fen, seededRandom(seed))).toEqual({ from: "c3", to: "c2" });
  });

  it("avoids stalemate when ahead in material", () => {
    // Kc2 and Rb8 would stalemate; a rook up, any other move keeps the win going.
    const fen = "7R/8/8/8/8/2K5/p6P/k7 w - - 0 1";
    for (const seed of SEEDS) {
      const move = ChessBot.chooseMove(fen, seededRandom(seed));
      expect(C.result(C.applyMove(fen, move))).toBeNull();
    }
  });

  it("breaks ties between equal moves by the jitter, not by order", () => {
    const fen = POSITIONS.start;
    const moves = C.legalMoves(fen);
    // A jitter that grows with the move index picks the last of the equal moves.
    const rising = fixedRandom(...moves.map((_, i) => i / moves.length));
    expect(ChessBot.chooseMove(fen, rising)).toEqual(moves[moves.length - 1]);
    // Jitters within 1e-9 of the best do not replace it.
    expect(ChessBot.chooseMove(fen, fixedRandom(0.5, ...Array(moves.length - 1).fill(0.5 + 1e-10)))).toEqual(moves[0]);
  });

  it("thinks 800 to 3000 ms", () => {
    expect([ChessBot.thinkDelayMs(fixedRandom(0)), ChessBot.thinkDelayMs(fixedRandom(0.999999))]).toEqual([800, 3000]);
  });
});
