// Two pages' matchmakers over LanTransports, each on a real LAN service (real
// mDNS, real TCP lines) in its own network namespace, reached through the
// host's lan_* commands.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { GameId } from "../../page/games/types";
import { LanBridge } from "../../page/net/lan-bridge";
import { LanTransport } from "../../page/net/lan-transport";
import { namespacesUnavailable, startLanPair, type LanPair } from "./support/lan-namespaces";
import { matchmakerFor } from "./support/people";
import type { StdioHost } from "./support/stdio-host";
import { pairUp, playMatchAndRematch, searchAtOnce } from "./support/two-players";

// Cold avahi-daemons take about 1.5 s to resolve each other.
const DISCOVERY = { timeout: 20_000, interval: 50 };

const unavailable = namespacesUnavailable();
if (unavailable) console.warn(`LAN play tests skipped: ${unavailable}`);

/** A page on one LAN service: its LanTransport, started as page start-up does, and its matchmaker. */
async function page(host: StdioHost) {
  const transport = new LanTransport(new LanBridge(host));
  const [id, name] = await host.invoke<[string, string]>("lan_start");
  return { id, name, transport, ...matchmakerFor({ id, name }, [transport]) };
}

describe.skipIf(unavailable !== null)("two Matchmakers over the LAN service", () => {
  let lan: LanPair;
  let ann: Awaited<ReturnType<typeof page>>;
  let ben: Awaited<ReturnType<typeof page>>;

  beforeAll(async () => {
    lan = await startLanPair();
    ann = await page(lan.a);
    ben = await page(lan.b);
    await vi.waitFor(() => {
      expect(ann.transport.peers().map((p) => p.id)).toContain(ben.id);
      expect(ben.transport.peers().map((p) => p.id)).toContain(ann.id);
    }, DISCOVERY);
  });
  afterAll(async () => {
    await lan?.stop();
  });

  it.each<GameId>(["tictactoe", "rps", "blackjack", "chess"])(
    "find each other and play %s to the same outcome on both sides, then a rematch with seats swapped",
    async (game) => {
      const [mine, theirs] = await pairUp(ann, ben, game);
      expect(mine).toMatchObject({ id: ben.id, via: "lan", peer: { id: ben.id, name: ben.name } });
      expect(theirs).toMatchObject({ id: ann.id, via: "lan" });
      await playMatchAndRematch(mine, theirs);
    },
  );

  it("searching at the same instant, crossing challenges end in exactly one match", async () => {
    const [mine, theirs] = await searchAtOnce(ann, ben);
    expect(ann.incoming).toEqual([]);
    expect(ben.incoming).toEqual([]);
    await playMatchAndRematch(mine, theirs);
  });
});
