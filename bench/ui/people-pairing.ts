// Time from the second person choosing a game to both cards showing the board
// against each other: two real popup controllers (on a DOM in Node) with their
// matchmakers, through the relay on loopback and over the LAN service between
// two network namespaces. In half the runs the first card is on the game menu,
// in the other half it is already searching (picked 0 to 200 ms earlier).
//
// Run (after building: cmake --build build -j2):
//   npx esbuild bench/ui/people-pairing.ts --bundle --platform=node --format=esm --packages=external \
//     --outfile=build/bench/ui/people-pairing.mjs &&
//     QUON_RELAY_BIN=build/relay/quon-relay nice -n -10 node build/bench/ui/people-pairing.mjs
// Goal: p50 below 150 ms and p99 below 300 ms on each transport, 20 runs each.
// The LAN part needs root and network namespaces (as the LAN tests); it is skipped otherwise.
import { Window } from "happy-dom";
import WebSocket from "ws";
import { namespacesUnavailable, startLanPair } from "../../e2e/net/support/lan-namespaces";
import { startRelay } from "../../e2e/relay/relay-process";
import type { AgentHooks } from "../../page/agents/agent-hooks";
import { LanBridge } from "../../page/net/lan-bridge";
import { LanTransport } from "../../page/net/lan-transport";
import { Matchmaker } from "../../page/net/matchmaker";
import { RelayTransport } from "../../page/net/relay-transport";
import type { Transport } from "../../page/net/types";
import { FakeHost } from "../../page/testing/fake-host";
import { PopupController } from "../../page/ui/controller";
import { People } from "../../page/ui/people";

const RUNS = 20;
const GIVE_UP_MS = 5000;
const TILE = 2; // tic-tac-toe

const dom = new Window({ url: "http://localhost/" });
Object.assign(globalThis, {
  window: dom,
  document: dom.document,
  Node: dom.Node,
  HTMLElement: dom.HTMLElement,
  MutationObserver: dom.MutationObserver,
  getComputedStyle: dom.getComputedStyle.bind(dom),
  requestAnimationFrame: dom.requestAnimationFrame.bind(dom),
  localStorage: dom.localStorage,
});

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A card as page start-up builds it, over the given transports, with a host that only answers window commands. */
function card(id: string, transports: Transport[]) {
  const host = new FakeHost();
  for (const command of ["show_popup", "hide_popup", "resize_popup", "popup_focusable", "log_event", "begin_drag"])
    host.on(command, () => null);
  const root = document.createElement("main");
  document.body.append(root);
  let people: People | null = null;
  let controller: PopupController | null = null;
  const mm = new Matchmaker({
    transports,
    me: { id, name: id },
    isAvailable: () => controller?.isAvailable() ?? false,
    onIncoming: (pairing) => people!.incoming(pairing),
  });
  const hooks = { status: async () => [] } as unknown as AgentHooks;
  controller = new PopupController({ root, host, hooks, people: (c) => (people = new People(c, mm)) });
  const ctl = controller;
  return {
    id,
    transport: transports[0],
    ctl,
    pick: () => ctl.card.querySelectorAll<HTMLElement>(".tile")[TILE].click(),
    /** Resolves at the moment the board against a person is drawn. */
    boardShown: () =>
      new Promise<number>((resolve, reject) => {
        const shown = () => ctl.phase.t === "playing" && ctl.phase.human && ctl.card.querySelector(".body.game-tictactoe") !== null;
        const observer = new MutationObserver(() => {
          if (!shown()) return;
          observer.disconnect();
          clearTimeout(timer);
          resolve(performance.now());
        });
        const timer = setTimeout(() => {
          observer.disconnect();
          reject(new Error(`${id}: no board against a person within ${GIVE_UP_MS} ms (phase ${ctl.phase.t})`));
        }, GIVE_UP_MS);
        observer.observe(ctl.card, { childList: true, subtree: true });
      }),
  };
}
type Card = ReturnType<typeof card>;

async function waitUntil(what: string, ok: () => boolean, limitMs = 30_000): Promise<void> {
  const end = Date.now() + limitMs;
  while (!ok()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

function percentile(sorted: number[], q: number): number {
  return sorted[Math.floor(q * (sorted.length - 1))];
}

function summary(label: string, samples: number[]): string {
  const sorted = [...samples].sort((x, y) => x - y);
  const ms = (v: number) => v.toFixed(1);
  return `${label}: n=${sorted.length} p50=${ms(percentile(sorted, 0.5))} ms p99=${ms(percentile(sorted, 0.99))} ms max=${ms(sorted.at(-1)!)} ms`;
}

/** RUNS meetings; odd runs with the first card already searching, even ones with it on the menu. */
async function meetings(a: Card, b: Card): Promise<number[]> {
  await waitUntil("both rosters", () => a.transport.peers().some((p) => p.id === b.id) && b.transport.peers().some((p) => p.id === a.id));
  const samples: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await a.ctl.playNow();
    const shown = Promise.all([a.boardShown(), b.boardShown()]);
    if (run % 2 === 1) {
      // The second card is closed while the first searches, and opens just before its pick.
      await b.ctl.dismiss();
      a.pick();
      await sleep(Math.random() * 200);
    }
    await b.ctl.playNow();
    const chosen = performance.now();
    b.pick();
    const [at, bt] = await shown;
    samples.push(Math.max(at, bt) - chosen);
    // Both leave the game; the links close before the next run.
    a.ctl.leaveGame();
    b.ctl.leaveGame();
    await sleep(300);
  }
  return samples;
}

async function relayPart(): Promise<void> {
  const relay = await startRelay();
  const transports: RelayTransport[] = [];
  const relayCard = (id: string) => {
    const transport = new RelayTransport(relay.socketUrl, { id, name: id, office: "BENCHUI", nearby: false }, WebSocket);
    transports.push(transport);
    return card(id, [transport]);
  };
  try {
    const a = relayCard(`ada-${process.pid}`);
    const b = relayCard(`bo-${process.pid}`);
    console.log(summary("second pick to both boards, relay", await meetings(a, b)));
  } finally {
    for (const transport of transports) transport.close();
    await relay.stop();
  }
}

async function lanPart(): Promise<void> {
  const unavailable = namespacesUnavailable();
  if (unavailable) {
    console.log(`second pick to both boards, LAN: skipped (${unavailable})`);
    return;
  }
  const lan = await startLanPair();
  try {
    const lanCard = async (host: typeof lan.a) => {
      const transport = new LanTransport(new LanBridge(host));
      const [id] = await host.invoke<[string, string]>("lan_start");
      return card(id, [transport]);
    };
    const a = await lanCard(lan.a);
    const b = await lanCard(lan.b);
    console.log(summary("second pick to both boards, LAN", await meetings(a, b)));
  } finally {
    await lan.stop();
  }
}

await relayPart();
await lanPart();
process.exit(0);
