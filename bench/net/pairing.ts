// Pairing latency of two pages' Matchmakers, through the relay on loopback and over the LAN
// service between two network namespaces; and the time of one rock-paper-scissors round through
// the relay beside the raw "fwd" round trip, measured in the same run.
//
// Run (after building: cmake --build build -j2):
//   npx esbuild bench/net/pairing.ts --bundle --platform=node --format=esm --packages=external \
//     --outfile=build/bench/net-pairing.mjs && nice -n -10 node build/bench/net-pairing.mjs
// (raised priority, inherited by the relay and the LAN programs, so that other work on the
// machine disturbs the figures less; it runs without it too)
//
// Pairing: both pages search rock-paper-scissors, the second 0 to 50 ms after the first (uniformly
// at random); each page accepts challenges only while it searches. Latency runs from the second
// `find` call to the moment both hold their Pairing; 200 pairings per transport, p50 and p99.
// Goal: p99 below 50 ms through the relay and below 20 ms over the LAN.
// RPS round: both throw at once; the round ends when both matches have checked the other's
// reveal and applied both throws. Goal: within 2x of two fwd round trips.
// Pairings are paced (one per 200 ms, rounds one per 50 ms) to stay inside the relay's frame
// budget of 50 frames a second, which would otherwise slow the clients down.
// The LAN part needs root and network namespaces (as the LAN tests); it is skipped otherwise.
import WebSocket from "ws";
import { namespacesUnavailable, startLanPair } from "../../e2e/net/support/lan-namespaces";
import { startRelay } from "../../e2e/relay/relay-process";
import { LinkRemote } from "../../page/games/link-remote";
import { Match } from "../../page/games/match";
import { RpsGame, THROWS, type RpsState, type Throw } from "../../page/games/rps";
import { otherSeat } from "../../page/games/types";
import { LanBridge } from "../../page/net/lan-bridge";
import { LanTransport } from "../../page/net/lan-transport";
import { Matchmaker, type Pairing } from "../../page/net/matchmaker";
import { RelayTransport } from "../../page/net/relay-transport";
import type { Transport } from "../../page/net/types";

const PAIRINGS = 200;
const ROUNDS = 200;
const PAIRING_PACE_MS = 200;
const ROUND_PACE_MS = 50;
const GIVE_UP_MS = 5000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A page that is available for challenges only while it searches. */
function searchingPage(id: string, transports: Transport[]) {
  let searching = false;
  const mm = new Matchmaker({ transports, me: { id, name: id }, isAvailable: () => searching });
  return {
    id,
    transport: transports[0],
    async find(): Promise<{ pairing: Pairing; at: number }> {
      searching = true;
      const signal = AbortSignal.timeout(GIVE_UP_MS);
      const pairing = await mm.find("rps", signal);
      searching = false;
      if (!pairing) throw new Error(`${id} found nobody within ${GIVE_UP_MS} ms`);
      return { pairing, at: performance.now() };
    },
  };
}
type Page = ReturnType<typeof searchingPage>;

async function waitUntil(what: string, ok: () => boolean, limitMs = 30_000): Promise<void> {
  const end = Date.now() + limitMs;
  while (!ok()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

function seeEachOther(a: Page, b: Page) {
  return waitUntil("both rosters", () => a.transport.peers().some((p) => p.id === b.id) && b.transport.peers().some((p) => p.id === a.id));
}

function percentile(sorted: number[], q: number): number {
  return sorted[Math.floor(q * (sorted.length - 1))];
}

function summary(label: string, samples: number[]): string {
  const sorted = [...samples].sort((x, y) => x - y);
  const ms = (v: number) => v.toFixed(2);
  return `${label}: n=${sorted.length} p50=${ms(percentile(sorted, 0.5))} ms p99=${ms(percentile(sorted, 0.99))} ms max=${ms(sorted.at(-1)!)} ms`;
}

/** Pairs the two pages PAIRINGS times; each pairing's link is closed before the next. */
async function pairingLatencies(a: Page, b: Page): Promise<number[]> {
  const latencies: number[] = [];
  for (let i = 0; i < PAIRINGS; i++) {
    const started = performance.now();
    const first = a.find();
    await sleep(Math.random() * 50);
    const second = performance.now();
    const [pa, pb] = await Promise.all([first, b.find()]);
    if (pa.pairing.id !== b.id || pb.pairing.id !== a.id || pa.pairing.seed !== pb.pairing.seed) throw new Error("pages paired wrongly");
    latencies.push(Math.max(pa.at, pb.at) - second);
    pa.pairing.link.close();
    await waitUntil("the link to close on both sides", () => pb.pairing.link.closed, GIVE_UP_MS);
    await sleep(Math.max(0, started + PAIRING_PACE_MS - performance.now()));
  }
  return latencies;
}

async function relayPart(): Promise<void> {
  const relay = await startRelay();
  const made: RelayTransport[] = [];
  const relayPage = (id: string) => {
    const transport = new RelayTransport(relay.socketUrl, { id, name: id, office: "BENCHNET", nearby: false }, WebSocket);
    made.push(transport);
    return searchingPage(id, [transport]);
  };
  try {
    const a = relayPage(`ann-${process.pid}`);
    const b = relayPage(`ben-${process.pid}`);
    await seeEachOther(a, b);
    console.log(summary("pairing through the relay", await pairingLatencies(a, b)));

    const [pa, pb] = await Promise.all([a.find(), b.find()]);
    const { rounds, fwd } = await roundsBesideFwd(relay.socketUrl, pa.pairing, pb.pairing);
    console.log(summary("rps round through the relay", rounds));
    console.log(summary("raw fwd round trip", fwd));
    const median = (v: number[]) =>
      percentile(
        [...v].sort((x, y) => x - y),
        0.5,
      );
    console.log(`rps round / two fwd round trips (medians): ${(median(rounds) / (2 * median(fwd))).toFixed(2)}`);
  } finally {
    for (const transport of made) transport.close();
    await relay.stop();
  }
}

/** Two raw sockets of one office that answer each "fwd" with its echo. */
async function rawFwdPair(url: string) {
  const open = (id: string) =>
    new Promise<WebSocket>((resolve, reject) => {
      const ws = new WebSocket(url);
      ws.once("open", () => {
        ws.send(JSON.stringify({ t: "hello", id, name: id, office: "BENCHRAW", nearby: false }));
        resolve(ws);
      });
      ws.once("error", reject);
    });
  const x = await open(`x-${process.pid}`);
  const y = await open(`y-${process.pid}`);
  const roster = (ws: WebSocket, other: string) =>
    new Promise<void>((resolve) =>
      ws.on("message", (data) => {
        const frame = JSON.parse(String(data));
        if (frame.t === "peers" && frame.peers.some((p: { id: string }) => p.id === other)) resolve();
      }),
    );
  await Promise.all([roster(x, `y-${process.pid}`), roster(y, `x-${process.pid}`)]);
  y.on("message", (data) => {
    const frame = JSON.parse(String(data));
    if (frame.t === "fwd") y.send(JSON.stringify({ t: "fwd", to: frame.from, cid: frame.cid, data: frame.data }));
  });
  let answer: (() => void) | null = null;
  x.on("message", (data) => {
    if (JSON.parse(String(data)).t === "fwd") answer?.();
  });
  return {
    roundTrip: () =>
      new Promise<number>((resolve) => {
        const sent = performance.now();
        answer = () => resolve(performance.now() - sent);
        x.send(JSON.stringify({ t: "fwd", to: `y-${process.pid}`, cid: "bench", data: { t: "ping" } }));
      }),
    close: () => {
      x.close();
      y.close();
    },
  };
}

/** Alternates one fwd round trip and one rps round, ROUNDS times each, new matches as they end. */
async function roundsBesideFwd(url: string, mine: Pairing, theirs: Pairing) {
  const fwd = await rawFwdPair(url);
  const rounds: number[] = [];
  const trips: number[] = [];
  let onChange = () => {};
  const newMatches = (seatA: 0 | 1) => {
    const side = (pairing: Pairing, mySeat: 0 | 1) =>
      new Match<RpsState, Throw>(RpsGame, new LinkRemote(pairing.link, true), () => onChange(), { mySeat, seed: 1 });
    const pair = [side(mine, seatA), side(theirs, otherSeat(seatA))];
    for (const m of pair) m.resume();
    return pair;
  };
  let [a, b] = newMatches(0);
  try {
    for (let i = 0; i < ROUNDS; i++) {
      const started = performance.now();
      trips.push(await fwd.roundTrip());
      if (a.outcome) {
        a.release();
        b.release();
        [a, b] = newMatches(otherSeat(a.mySeat));
      }
      const round = a.state.round;
      const t0 = performance.now();
      const done = new Promise<void>((resolve) => {
        onChange = () => {
          const closed = (m: Match<RpsState, Throw>) => m.state.round > round || m.outcome !== null;
          if (closed(a) && closed(b)) resolve();
        };
      });
      a.play(THROWS[Math.floor(Math.random() * 3)]);
      b.play(THROWS[Math.floor(Math.random() * 3)]);
      await done;
      rounds.push(performance.now() - t0);
      await sleep(Math.max(0, started + ROUND_PACE_MS - performance.now()));
    }
  } finally {
    fwd.close();
  }
  return { rounds, fwd: trips };
}

async function lanPart(): Promise<void> {
  const unavailable = namespacesUnavailable();
  if (unavailable) {
    console.log(`pairing over the LAN: skipped (${unavailable})`);
    return;
  }
  const lan = await startLanPair();
  try {
    const lanPage = async (host: typeof lan.a) => {
      const transport = new LanTransport(new LanBridge(host));
      const [id] = await host.invoke<[string, string]>("lan_start");
      return searchingPage(id, [transport]);
    };
    const a = await lanPage(lan.a);
    const b = await lanPage(lan.b);
    await seeEachOther(a, b);
    console.log(summary("pairing over the LAN", await pairingLatencies(a, b)));
  } finally {
    await lan.stop();
  }
}

await relayPart();
await lanPart();
process.exit(0);
