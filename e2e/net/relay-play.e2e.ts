import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import type { GameId } from "../../page/games/types";
import { RelayTransport } from "../../page/net/relay-transport";
import { startRelay, type RelayProcess } from "../relay/relay-process";
import { matchmakerFor } from "./support/people";
import { pairUp, playMatchAndRematch, searchAtOnce } from "./support/two-players";

const WAIT = { timeout: 5_000, interval: 20 };

let relay: RelayProcess;
const open: RelayTransport[] = [];
let count = 0;

beforeAll(async () => {
  relay = await startRelay();
});
afterAll(async () => {
  await relay?.stop();
});
afterEach(() => {
  for (const transport of open.splice(0)) transport.close();
});

/** Two pages in a fresh office, each with its relay transport and matchmaker, that see each other. */
async function twoPages() {
  const office = `E2ENET${count}`;
  const page = (name: string) => {
    const id = `${name.toLowerCase()}-${process.pid}-${count++}`;
    const transport = new RelayTransport(relay.socketUrl, { id, name, office, nearby: false }, WebSocket);
    open.push(transport);
    return { id, transport, ...matchmakerFor({ id, name }, [transport]) };
  };
  const ann = page("Ann");
  const ben = page("Ben");
  await vi.waitFor(() => {
    expect(ann.transport.peers().map((p) => p.id)).toContain(ben.id);
    expect(ben.transport.peers().map((p) => p.id)).toContain(ann.id);
  }, WAIT);
  return { ann, ben };
}

describe("two Matchmakers through the relay", () => {
  it.each<GameId>(["tictactoe", "rps", "blackjack", "chess"])(
    "find each other and play %s to the same outcome on both sides, then a rematch with seats swapped",
    async (game) => {
      const { ann, ben } = await twoPages();
      const [mine, theirs] = await pairUp(ann, ben, game);
      expect(mine).toMatchObject({ id: ben.id, via: "relay", peer: { name: "Ben" } });
      expect(theirs).toMatchObject({ id: ann.id, via: "relay", peer: { name: "Ann" } });
      await playMatchAndRematch(mine, theirs);
    },
  );

  it("searching at the same instant, crossing challenges end in exactly one match", async () => {
    const { ann, ben } = await twoPages();
    const [mine, theirs] = await searchAtOnce(ann, ben);
    expect(mine.mySeat).not.toBe(theirs.mySeat);
    expect(ann.incoming).toEqual([]);
    expect(ben.incoming).toEqual([]);
    await playMatchAndRematch(mine, theirs);
  });
});
