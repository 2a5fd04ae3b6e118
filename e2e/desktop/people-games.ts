// Each game played by real clicks between two Quons. The test cannot see the
// card, so a script clicks on both: a card that is not to move has every
// button disabled there, and only the mover's click counts.
import { expect } from "vitest";
import { waitFor } from "./harness";
import type { Layout, Point } from "./people-layout";
import { darkPixels, type Capture } from "./screen";

/** What the scripts need of a running Quon. */
export interface Player {
  name: string;
  click(at: Point): Promise<void>;
  /** The usage log's events from the mark on. */
  eventsSince(mark: number): Record<string, unknown>[];
  /** The card as it is on screen now. */
  capture(): Promise<Capture>;
}

export interface Side {
  player: Player;
  /** The usage log's length when the match began. */
  mark: number;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export const finishedOf = (side: Side) => side.player.eventsSince(side.mark).find((e) => e.event === "game_finished");

/** The first mover takes the top row while the other plays the middle one. */
export async function playTicTacToe(sides: Side[], layout: Layout): Promise<void> {
  for (const cell of [0, 3, 1, 4, 2]) {
    for (const { player } of sides) await player.click(layout.cells[cell]);
    await sleep(400);
  }
}

/** The first side throws rock every round and the second paper, so the second takes both rounds. */
export async function playRps(sides: Side[], layout: Layout): Promise<void> {
  const [rock, paper] = [layout.throws[0], layout.throws[1]];
  for (let round = 0; round < 3 && !sides.every(finishedOf); round++) {
    await Promise.all([sides[0].player.click(rock), sides[1].player.click(paper)]);
    // Commit and reveal take a few messages each way before the next round opens.
    await sleep(1200);
  }
}

/** Both stand whenever it is their turn, so the dealer settles at once. */
export async function playBlackjack(sides: Side[], layout: Layout): Promise<void> {
  for (let turn = 0; turn < 6 && !sides.every(finishedOf); turn++) {
    // A side already finished has its result card coming: a click there could press something else.
    for (const side of sides) if (!finishedOf(side)) await side.player.click(layout.stand);
    await sleep(600);
  }
}

/** Fool's mate: white plays f3 and g4, black e5 and then mates with Qh4, so black wins. */
const foolsMate = [
  ["f2", "f3"],
  ["e7", "e5"],
  ["g2", "g4"],
  ["d8", "h4"],
] as const;

const files = "abcdefgh";
/** The square shown where white sees `square` when the board is turned for black. */
const turned = (square: string) => `${files[7 - files.indexOf(square[0])]}${9 - Number(square[1])}`;

/** Whether the board in `shot` has white's pieces at the bottom: black's are filled near-black, white's only outlined. */
function whiteBelow(shot: Capture, squares: Layout["squares"]): boolean {
  const half = (squares.b1.x - squares.a1.x) * 0.4;
  const dark = (ranks: string) =>
    Object.entries(squares)
      .filter(([name]) => ranks.includes(name[1]))
      .reduce((sum, [, centre]) => sum + darkPixels(shot, centre, half), 0);
  return dark("78") > dark("12");
}

const boardColours = new Set(["235,231,223", "154,145,133"]);

/** The board's width along rank 4 and its height along the a-file, from its squares' colours on screen. */
function boardSize(shot: Capture, squares: Layout["squares"]): { width: number; height: number } {
  const onBoard = (x: number, y: number) => boardColours.has(shot.rgbAt(x, y).join(","));
  const extent = (inside: (i: number) => boolean, length: number) => {
    const hits = Array.from({ length }, (_, i) => i).filter(inside);
    return hits.length ? hits[hits.length - 1] - hits[0] + 1 : 0;
  };
  return {
    width: extent((x) => onBoard(x, squares.a4.y), shot.width),
    height: extent((y) => onBoard(squares.a1.x, y), shot.height),
  };
}

/**
 * Each move clicked on the mover's card only, origin then destination: on the
 * other card those places hold other squares, which a stray click could move.
 */
export async function playChess(sides: Side[], layout: Layout): Promise<void> {
  // Under load the webview paints the board a second or more after the match began, and in parts:
  // it is done when two captures in a row find the same board.
  const boardShown = (side: Side) => {
    let last = "";
    return waitFor(`${side.player.name}'s board`, async () => {
      const shot = await side.player.capture();
      const size = boardSize(shot, layout.squares);
      const seen = last;
      last = JSON.stringify(size);
      return size.width > 0 && last === seen ? shot : undefined;
    });
  };
  const shots = await Promise.all(sides.map(boardShown));
  // The clicks are placed by the board as laid out in Chromium, square; the webview must draw it so too.
  const side = Math.round((layout.squares.h1.x - layout.squares.a1.x) * (8 / 7));
  for (const shot of shots) {
    const { width, height } = boardSize(shot, layout.squares);
    expect(
      [width, height].map((n) => Math.abs(n - side) <= 1),
      `board ${width} × ${height}, not ${side} square`,
    ).toEqual([true, true]);
  }
  const below = shots.map((shot) => whiteBelow(shot, layout.squares));
  expect([...below].sort(), "one side plays white").toEqual([false, true]);
  const white = below.indexOf(true);
  for (const [ply, move] of foolsMate.entries()) {
    const mover = ply % 2 === 0 ? white : 1 - white;
    for (const square of move) {
      await sides[mover].player.click(layout.squares[mover === white ? square : turned(square)]);
      await sleep(250);
    }
    // The move reaches the other card before its clicks.
    await sleep(500);
  }
}
