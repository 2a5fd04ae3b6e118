import { Chess, type Color, type PieceSymbol } from "chess.js";
import { ChessGame, type ChessMove, type Fen } from "../../games/chess";
import type { Match } from "../../games/match";
import type { Seat } from "../../games/types";
import { el } from "../dom";

/** Milliseconds left per seat; the clock of the seat to move is the one running. */
export interface ChessClock {
  ms: [number, number];
}

const GLYPHS: Record<Color, Record<PieceSymbol, string>> = {
  w: { k: "♔", q: "♕", r: "♖", b: "♗", n: "♘", p: "♙" },
  b: { k: "♚", q: "♛", r: "♜", b: "♝", n: "♞", p: "♟" },
};
const FILES = "abcdefgh";
const LOW_MS = 20_000;

/** Minutes and two-digit seconds, both rounded down: 7.5 s reads "0:07". */
export function formatClock(ms: number): string {
  const secs = Math.floor(ms / 1000);
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, "0")}`;
}

function clockRow(label: string, ms: number, active: boolean): HTMLElement {
  const cls = `clock${active ? " active" : ""}${ms < LOW_MS ? " low" : ""}`;
  return el("div", { class: cls }, el("span", { class: "clock-label" }, label), el("span", { class: "clock-time" }, formatClock(ms)));
}

/** The move for a click from `from` to `to`. A promotion becomes a queen: the board offers no choice of piece. */
function moveBetween(legal: readonly ChessMove[], from: string, to: string): ChessMove | undefined {
  const matches = legal.filter((m) => m.from === from && m.to === to);
  return matches.find((m) => m.promotion === "q") ?? matches[0];
}

/**
 * A chess board for one match, drawn from the user's side (black at the
 * bottom in seat 1). It remembers the selected square between drawings.
 */
export function chessBoard(clock: ChessClock): (body: HTMLElement, match: Match<Fen, ChessMove>) => void {
  let selected: string | null = null;
  /** The squares last drawn, and what they were drawn from. */
  let drawn: { key: string; grid: HTMLElement } | null = null;

  function render(body: HTMLElement, match: Match<Fen, ChessMove>): void {
    const fen = match.state;
    const myColor: Color = match.mySeat === 0 ? "w" : "b";
    const myMove = match.humanToMove;
    const toMove: Seat | null = match.outcome ? null : ChessGame.turn(fen);
    const seatClock = (label: string, seat: Seat) => clockRow(label, clock.ms[seat], toMove === seat);
    // The clock redraws four times a second: new squares each time would lose a click
    // whose press and release fall on either side of a redraw.
    const key = JSON.stringify([fen, selected, myMove, match.lastMove, match.mySeat]);
    const [them, you] = [seatClock("Them", match.theirSeat), seatClock("You", match.mySeat)];
    if (drawn?.key === key && drawn.grid.parentElement === body) {
      // Only the clocks change; the squares stay in the document untouched.
      drawn.grid.previousElementSibling?.replaceWith(them);
      drawn.grid.nextElementSibling?.replaceWith(you);
      return;
    }
    drawn = { key, grid: squareGrid() };
    body.replaceChildren(them, drawn.grid, you);

    function squareGrid(): HTMLElement {
      return el("div", { class: "chess" }, drawSquares());
    }

    function drawSquares(): HTMLElement[] {
      const legal = ChessGame.legalMoves(fen);
      const targets = new Set(selected === null ? [] : legal.filter((m) => m.from === selected).map((m) => m.to));
      const last = match.lastMove ? [match.lastMove.from, match.lastMove.to] : [];
      const ranks = new Chess(fen).board(); // rank 8 first, files a to h
      const turned = match.mySeat === 1;

      const click = (square: string, pieceColor: Color | undefined) => {
        const move = selected !== null && targets.has(square) ? moveBetween(legal, selected, square) : undefined;
        if (move) {
          selected = null;
          match.play(move);
          return;
        }
        selected = pieceColor === myColor ? square : null;
        render(body, match);
      };

      const squares: HTMLElement[] = [];
      for (let r = 0; r < 8; r++) {
        for (let c = 0; c < 8; c++) {
          const file = turned ? 7 - c : c;
          const rank = turned ? r + 1 : 8 - r;
          const square = `${FILES[file]}${rank}`;
          const piece = ranks[8 - rank][file];
          const cls = [
            "sq",
            (r + c) % 2 === 1 ? "dark" : "light",
            square === selected && "sel",
            targets.has(square) && "tgt",
            last.includes(square) && "last",
          ].filter(Boolean);
          squares.push(
            el(
              "button",
              {
                type: "button",
                class: cls.join(" "),
                "data-square": square,
                disabled: !myMove,
                onclick: () => click(square, piece?.color),
              },
              piece ? el("span", { class: piece.color === "w" ? "pw" : "pb" }, GLYPHS[piece.color][piece.type]) : null,
            ),
          );
        }
      }
      return squares;
    }
  }

  return render;
}
