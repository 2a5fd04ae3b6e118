// Each game played by real clicks between two Quons. The test cannot see the
// card, so a script clicks on both: a card that is not to move has every
// button disabled there, and only the mover's click counts.
import type { Layout, Point } from "./people-layout";

/** What the scripts need of a running Quon. */
export interface Player {
  name: string;
  click(at: Point): Promise<void>;
  /** The usage log's events from the mark on. */
  eventsSince(mark: number): Record<string, unknown>[];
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

type Square = `${"a" | "b" | "c" | "d" | "e" | "f" | "g" | "h"}${1 | 2 | 3 | 4 | 5 | 6 | 7 | 8}`;

/** Where a square is on the screen, with white at the bottom or, turned round, black. */
function squareAt(layout: Layout, square: Square, whiteBelow: boolean): Point {
  const file = square.charCodeAt(0) - "a".charCodeAt(0);
  const rank = Number(square[1]);
  const [row, col] = whiteBelow ? [8 - rank, file] : [rank - 1, 7 - file];
  return layout.squares[row * 8 + col];
}

/** The fool's mate, so black mates on the fourth ply. */
const foolsMate: [Square, Square][] = [
  ["f2", "f3"],
  ["e7", "e5"],
  ["g2", "g4"],
  ["d8", "h4"],
];

/** White's plies on the card that plays white, black's on the other. */
export async function playFoolsMate(white: Player, black: Player, layout: Layout): Promise<void> {
  for (const [ply, [from, to]] of foolsMate.entries()) {
    const [mover, whiteBelow] = ply % 2 === 0 ? [white, true] : [black, false];
    // The last ply has reached this card by now.
    await sleep(700);
    await mover.click(squareAt(layout, from, whiteBelow));
    await mover.click(squareAt(layout, to, whiteBelow));
  }
}
