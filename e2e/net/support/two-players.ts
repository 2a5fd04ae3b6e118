// The scenarios that the relay and the LAN tests share: two pages' matchmakers
// find each other, play a whole match of a game and a rematch with seats swapped.
import { expect, vi } from "vitest";
import type { GameId } from "../../../page/games/types";
import type { Pairing } from "../../../page/net/matchmaker";
import { playSide, rematchFor, type matchmakerFor, type Played } from "./people";

type Side = ReturnType<typeof matchmakerFor>;
/** A side with its peer id and the transport it dials through. */
type Dialler = { id: string; transport: { connect: (...args: any[]) => unknown } };

/** Both search for rock-paper-scissors at the same instant: one dial each and exactly one match, no incoming. */
export async function searchAtOnce(ann: Side & Dialler, ben: Side & Dialler): Promise<[Pairing, Pairing]> {
  const annDials = vi.spyOn(ann.transport, "connect");
  const benDials = vi.spyOn(ben.transport, "connect");
  const [mine, theirs] = await Promise.all([
    ann.mm.find("rps", new AbortController().signal),
    ben.mm.find("rps", new AbortController().signal),
  ]);
  expect(annDials).toHaveBeenCalledTimes(1);
  expect(benDials).toHaveBeenCalledTimes(1);
  expect(mine?.id).toBe(ben.id);
  expect(theirs?.id).toBe(ann.id);
  expect(mine!.seed).toBe(theirs!.seed);
  return [mine!, theirs!];
}

/** Ann searches for `game`; Ben, available, takes her challenge. Returns both pairings. */
export async function pairUp(ann: Side, ben: Side, game: GameId): Promise<[Pairing, Pairing]> {
  const search = ann.mm.find(game, new AbortController().signal);
  const [mine, theirs] = await Promise.all([search, ben.nextIncoming()]);
  expect(mine).not.toBeNull();
  return [mine!, theirs];
}

/** Both sides play the same match to the same end. */
function expectSameMatch(a: Played, b: Played): void {
  expect(a.match.state).toEqual(b.match.state);
  expect(a.match.outcome).toEqual(b.match.outcome);
  expect(a.match.forfeited).toBeNull();
  expect(b.match.forfeited).toBeNull();
  expect(a.mySeat).not.toBe(b.mySeat);
}

/** A match on the pairings, then an agreed rematch with seats swapped; both end the same on both sides. */
export async function playMatchAndRematch(mine: Pairing, theirs: Pairing): Promise<void> {
  expect(mine.game).toBe(theirs.game);
  expect(mine.seed).toBe(theirs.seed);
  expect(mine.mySeat).not.toBe(theirs.mySeat);
  const annRematch = rematchFor(mine.link);
  const benRematch = rematchFor(theirs.link);

  const [a1, b1] = await Promise.all([playSide(mine, mine.seed, mine.mySeat), playSide(theirs, theirs.seed, theirs.mySeat)]);
  expectSameMatch(a1, b1);

  const [annSeed, benSeed] = await Promise.all([annRematch.ask(), benRematch.ask()]);
  expect(annSeed).toBe(benSeed);
  const [a2, b2] = await Promise.all([playSide(mine, annSeed, b1.mySeat), playSide(theirs, benSeed, a1.mySeat)]);
  expectSameMatch(a2, b2);
  expect(a2.mySeat).toBe(1 - a1.mySeat);

  annRematch.channel.hangUp();
  await new Promise<void>((resolve) => (benRematch.channel.left ? resolve() : theirs.link.onClose(resolve)));
}
