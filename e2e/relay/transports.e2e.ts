import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { RelayTransport } from "../../page/net/relay-transport";
import type { Link, PeerDescriptor } from "../../page/net/types";
import { hasRedisServer, startRedis, startRelay, type RedisProcess, type RelayProcess } from "./relay-process";
import { recordLink } from "../../page/net/testing/record-link";

const WAIT = { timeout: 5_000, interval: 20 };

if (!hasRedisServer()) console.warn("skipping the relay tests across two nodes: redis-server is not installed");

describe.each([
  { deployment: "one relay", nodes: 1 },
  { deployment: "two relay nodes sharing a Redis, pairs split", nodes: 2 },
])("two RelayTransports through $deployment", ({ nodes }) => {
  const skipped = nodes > 1 && !hasRedisServer();
  let redis: RedisProcess | undefined;
  let relays: RelayProcess[] = [];
  const open: RelayTransport[] = [];

  beforeAll(async () => {
    if (skipped) return;
    if (nodes > 1) redis = await startRedis();
    const shared = redis ? ["--redis", redis.url] : [];
    relays = await Promise.all(Array.from({ length: nodes }, (_, n) => startRelay([...shared, "--node-id", `n${n}`])));
  });
  afterAll(async () => {
    await Promise.all(relays.map((relay) => relay.stop()));
    await redis?.stop();
  });
  afterEach(() => {
    for (const transport of open.splice(0)) transport.close();
  });

  let clients = 0;
  let offices = 0;

  /** A fresh office per test, so clients still leaving from the last test are not in the way. */
  function newOffice(): string {
    return `E2EOFFICE${offices++}`;
  }

  /** A page's relay transport, with what it is told recorded; clients take the nodes in turn. */
  function client(name: string, office: string) {
    const id = `${name.toLowerCase()}-${process.pid}-${clients++}`;
    const node = relays[clients % relays.length];
    const transport = new RelayTransport(node.socketUrl, { id, name, office, nearby: false }, WebSocket);
    open.push(transport);
    const inbound: { peer: PeerDescriptor; link: Link }[] = [];
    transport.onInbound((peer, link) => inbound.push({ peer, link }));
    const others = () =>
      transport
        .peers()
        .filter((p) => p.id !== id)
        .map((p) => p.id);
    return { id, transport, inbound, others };
  }

  /** Two clients of one office that see each other. */
  async function pair(office = newOffice()) {
    const ann = client("Ann", office);
    const ben = client("Ben", office);
    await vi.waitFor(() => {
      expect(ann.others()).toEqual([ben.id]);
      expect(ben.others()).toEqual([ann.id]);
    }, WAIT);
    return { ann, ben };
  }

  it.skipIf(skipped)("see each other in their office's roster and not a client of another office", async () => {
    const office = newOffice();
    const { ann, ben } = await pair(office);
    expect(ann.transport.peers().find((p) => p.id === ben.id)).toMatchObject({ id: ben.id, name: "Ben" });

    const elsewhere = await pair();
    const late = client("Dee", office);
    await vi.waitFor(() => expect(ann.others().sort()).toEqual([ben.id, late.id].sort()), WAIT);
    expect(elsewhere.ann.others()).toEqual([elsewhere.ben.id]);
  });

  it.skipIf(skipped)("carry messages both ways on a link, in order, to the right peer", async () => {
    const { ann, ben } = await pair();
    const annLink = ann.transport.connect(ben.id);
    const annSeen = recordLink(annLink);
    annLink.send({ t: "challenge", game: "rps", seed: 7, yourSeat: 1, name: "Ann" });

    await vi.waitFor(() => expect(ben.inbound).toHaveLength(1), WAIT);
    expect(ben.inbound[0].peer).toMatchObject({ id: ann.id, name: "Ann" });
    const benLink = ben.inbound[0].link;
    const benSeen = recordLink(benLink);
    benLink.send({ t: "accept" });
    await vi.waitFor(() => expect(annSeen.messages).toEqual([{ t: "accept" }]), WAIT);

    for (let move = 0; move < 5; move++) annLink.send({ t: "move", move });
    await vi.waitFor(() => expect(benSeen.messages.map((m) => m.move)).toEqual([0, 1, 2, 3, 4]), WAIT);
    expect(ann.inbound).toEqual([]);
  });

  it.skipIf(skipped)("close on one side ends the other side's link, and a new link is a new inbound one", async () => {
    const { ann, ben } = await pair();
    const annLink = ann.transport.connect(ben.id);
    annLink.send({ t: "challenge", game: "chess" });
    await vi.waitFor(() => expect(ben.inbound).toHaveLength(1), WAIT);
    const benSeen = recordLink(ben.inbound[0].link);

    annLink.close();
    await vi.waitFor(() => expect(benSeen.closes()).toBe(1), WAIT);
    expect(benSeen.messages).toEqual([]);

    ann.transport.connect(ben.id).send({ t: "challenge", game: "rps" });
    await vi.waitFor(() => expect(ben.inbound).toHaveLength(2), WAIT);
    expect(ben.inbound[1].link).not.toBe(ben.inbound[0].link);
  });

  it.skipIf(skipped)("a peer leaving drops out of the roster and ends the links to it", async () => {
    const { ann, ben } = await pair();
    const annSeen = recordLink(ann.transport.connect(ben.id));
    const changed = vi.fn();
    ann.transport.onPeersChanged(changed);

    ben.transport.close();
    await vi.waitFor(() => expect(ann.others()).toEqual([]), WAIT);
    expect(annSeen.closes()).toBe(1);
    expect(changed).toHaveBeenCalled();
  });
});
