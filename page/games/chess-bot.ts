import type { Color } from "chess.js";
import { pieceValues, toChessMove, type ChessMove, type Fen } from "./chess";
import { ChessPosition, opponent, type RawMove } from "./chess-position";
import { thinkDelay } from "./random";
import type { Bot, Random } from "./types";

const MATE = 1000;
const STALEMATE = 0;
/** Below half a pawn: it decides between moves of equal material. */
const JITTER = 0.5;
const EPSILON = 1e-9;

/** Material the mover wins with `move`: the piece taken plus a promotion's gain over the pawn. */
function gain(move: RawMove): number {
  const taken = move.captured ? pieceValues[move.captured] : 0;
  const promoted = move.promotion ? pieceValues[move.promotion] - pieceValues.p : 0;
  return taken + promoted;
}

/**
 * Two plies: mate in one scores 1000; otherwise the opponent's best reply
 * (-1000 when it mates, else the material after it; 0 for stalemate), plus a
 * jitter. A move must beat the best so far by more than 1e-9.
 *
 * Each move's jitter is drawn before its replies are searched (the same
 * sequence of draws as drawing after), so the search of a move stops as soon
 * as its lowest reply so far cannot beat the best: the reply minimum only
 * falls, and rounding is monotonic, so the choice is exactly the full search's.
 */
export const ChessBot: Bot<Fen, ChessMove> = {
  chooseMove(fen, random: Random = Math.random) {
    const position = new ChessPosition(fen);
    const us = position.turn;
    const material = position.material(us, pieceValues);
    let best = -Infinity;
    let bestMove: RawMove | null = null;
    for (const move of position.legalMoves()) {
      const jitter = random() * JITTER;
      const beatsBest = (score: number) => score + jitter > best + EPSILON;
      position.make(move);
      const score = worstReply(position, us, material + gain(move), beatsBest);
      position.undo();
      if (beatsBest(score)) {
        best = score + jitter;
        bestMove = move;
      }
    }
    if (!bestMove) throw new Error(`no legal move in ${fen}`);
    return toChessMove(bestMove);
  },
  thinkDelayMs: thinkDelay(800, 3000),
};

/**
 * The score of the position after our move, `material` being our balance in
 * it. Returns early, with a score that fails `worthSearching`, once the move
 * cannot become the best.
 *
 * Material first: without mates the lowest reply is an upper bound of the
 * score, so a move it already rules out needs no mate tests at all. Only a
 * move still in the running looks for a mating reply.
 */
function worstReply(position: ChessPosition, us: Color, material: number, worthSearching: (score: number) => boolean): number {
  const them = opponent(us);
  const replies: RawMove[] = [];
  let lowest = Infinity;
  for (const reply of position.pseudoMoves()) {
    position.make(reply);
    const legal = !position.kingAttacked(them);
    position.undo();
    if (!legal) continue;
    replies.push(reply);
    lowest = Math.min(lowest, material - gain(reply));
    if (!worthSearching(lowest)) return lowest;
  }
  if (replies.length === 0) return position.kingAttacked(them) ? MATE : STALEMATE;
  return replies.some((reply) => mates(position, reply, us)) ? -MATE : lowest;
}

function mates(position: ChessPosition, reply: RawMove, us: Color): boolean {
  position.make(reply);
  const mate = position.kingAttacked(us) && !position.hasLegalMove();
  position.undo();
  return mate;
}
