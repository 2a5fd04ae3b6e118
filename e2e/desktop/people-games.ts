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
