// Two real Quons, each under its own Xvfb with its own HOME and hook port, meet
// over the LAN (each in its own network namespace with its own avahi-daemon)
// and on the relay, and play each of the four games against each other by
// mouse clicks, each with a rematch in which the seats swap. Where on the card
// to click comes from the same built page laid out in Chromium at the popup's
// width.
import { execFile, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { relayBinary } from "../relay/relay-process";
import {
  busNameOf,
  clickTray,
  connectAgent,
  popupWindow,
  quonBinary,
  root,
  screenshot,
  startSession,
  trayItems,
  waitFor,
  type Session,
} from "./harness";
import { finishedOf, playBlackjack, playChess, playRps, playTicTacToe, type Player, type Side } from "./people-games";
import { probeLayout, tileOf, type Layout, type Point } from "./people-layout";
import { capture, clickAt, whiteButtons, type Box } from "./screen";

const run = promisify(execFile);
const helpers = join(root, "host", "lan", "tests");
const screens = join(root, "test-artifacts", "screens");

/** Why two namespaces with avahi cannot be made here, or null. */
function unavailable(): string | null {
  if (!existsSync(quonBinary)) return `${quonBinary} is not built`;
  const probe = spawnSync("bash", ["-c", `. "${helpers}/netns_env.sh" && netns_require`], { encoding: "utf8" });
  return probe.status === 0 ? null : probe.stdout.trim() || "network namespaces are unavailable";
}
const skip = unavailable();
if (skip) console.warn(`desktop play between two Quons skipped: ${skip}`);

/** One Quon in its namespace, beside that namespace's own D-Bus and avahi-daemon. */
interface Node extends Player {
  ns: string;
  session: Session;
  child: ChildProcess;
  stop(): Promise<void>;
  token: string;
  usage(): Record<string, unknown>[];
  report(state: "busy" | "idle"): Promise<string>;
}

/**
 * Where a Quon runs: in a namespace beside that namespace's own D-Bus and
 * avahi-daemon serving only its veth (`avahi`), or else with no system bus.
 */
interface Placement {
  ns: string;
  hookPort: number;
  avahi?: { veth: string; work: string };
}

function launch(session: Session, name: string, place: Placement): ChildProcess {
  const env: NodeJS.ProcessEnv = { ...session.env, USER: name, QUON_DEV: "1", QUON_PORT: String(place.hookPort) };
  const args = ["netns", "exec", place.ns];
  if (place.avahi) {
    env.DBUS_SYSTEM_BUS_ADDRESS = "unix:path=/run/dbus/system_bus_socket";
    const { veth, work } = place.avahi;
    args.push("unshare", "--mount", "--propagation", "private", "bash", join(helpers, "netns_node.sh"), name, veth, work);
  }
  return spawn("ip", [...args, quonBinary], { env, stdio: ["ignore", "ignore", "ignore"] });
}

/** A Quon on its own display, bus and HOME; `session` reuses one whose HOME an earlier run has filled. */
async function startNode(name: string, place: Placement, session?: Session): Promise<Node> {
  session ??= await startSession();
  const token = connectAgent(session);
  const { ns, hookPort } = place;
  const child = launch(session, name, place);
  const usage = () => {
    const file = join(session.dataDir, "metrics.jsonl");
    if (!existsSync(file)) return [];
    return readFileSync(file, "utf8")
      .trim()
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line) as Record<string, unknown>);
  };
  const xdotool = (...args: string[]) => run("xdotool", args, { env: session.env });
  return {
    name,
    ns,
    session,
    child,
    token,
    usage,
    eventsSince: (mark) => usage().slice(mark),
    async click(at) {
      const window = (await popupWindow(session))!;
      await xdotool("mousemove", String(window.x + at.x), String(window.y + at.y), "click", "1");
    },
    async capture() {
      return capture(session, (await popupWindow(session))!, join(session.home, "card.png"), "window");
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((resolve) => child.once("exit", resolve));
      }
      await session.stop();
    },
    async report(state) {
      const url = `http://127.0.0.1:${hookPort}/agent/${state}?src=claude&k=${token}`;
      const { stdout } = await run("ip", [
        "netns",
        "exec",
        ns,
        "curl",
        "-s",
        "-m",
        "2",
        "-o",
        "/dev/null",
        "-w",
        "%{http_code}",
        "-X",
        "POST",
        url,
      ]);
      return stdout;
    },
  };
}

function readyLine(pair: ChildProcess): Promise<string[]> {
  return new Promise((resolve, reject) => {
    createInterface({ input: pair.stdout! }).on("line", (line) => {
      const words = line.split(" ");
      if (words[0] === "ready") resolve(words.slice(1));
      else reject(new Error(`namespaces not made: ${line}`));
    });
    pair.once("exit", (code) => reject(new Error(`netns_pair.sh exited with ${code}`)));
  });
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** "Quit Quon" from the tray, so the page's storage is written out as on a real quit. */
async function quit(node: Node): Promise<void> {
  const bus = await waitFor("the tray", async () => {
    const name = await busNameOf(node.session, node.child.pid!);
    return name && (await trayItems(node.session, name).catch(() => [])).length ? name : undefined;
  });
  await clickTray(node.session, bus, "Quit Quon");
  if (node.child.exitCode === null) await new Promise((resolve) => node.child.once("exit", resolve));
}

/** Until a Quon's hook listener answers: start-up ends with it. */
async function hookListening(node: Node): Promise<void> {
  await waitFor(`${node.name}'s hook listener`, async () => (await node.report("idle").catch(() => "")) === "204" || undefined, 30_000);
}

/** The result card's "Rematch": its only pure white area once the confetti has gone. */
async function rematchButton(node: Node): Promise<Box> {
  return waitFor(`${node.name}'s Rematch`, async () => {
    const window = await popupWindow(node.session);
    if (!window?.viewable) return undefined;
    const boxes = await whiteButtons(node.session, window, join(node.session.home, "result.png")).catch(() => []);
    const buttons = boxes.filter((b) => b.width >= 50 && b.width <= 200 && b.height >= 20 && b.height <= 50);
    return buttons.length === 1 ? buttons[0] : undefined;
  });
}

const centre = (box: Box): Point => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

async function shot(node: Node, name: string): Promise<void> {
  await screenshot(node.session, join(screens, `${name}.png`), (await popupWindow(node.session))!.id);
}

type Game = keyof typeof tileOf;

/** Both sides of one match against each other, from the mark where it began. */
const sidesFrom = (nodes: Node[]): Side[] => nodes.map((player) => ({ player, mark: player.usage().length }));

/** Plays one match by clicks to game_finished on both; answers both results. */
async function playMatch(sides: Side[], game: Game, layout: Layout): Promise<{ results: unknown[] }> {
  if (game === "tictactoe") await playTicTacToe(sides, layout);
  if (game === "rps") await playRps(sides, layout);
  if (game === "blackjack") await playBlackjack(sides, layout);
  if (game === "chess") await playChess(sides, layout);
  const finished = [];
  for (const side of sides) finished.push(await waitFor(`${side.player.name}'s game_finished`, () => finishedOf(side)));
  expect(finished.map((e) => e.game)).toEqual([game, game]);
  return { results: finished.map((e) => e.result) };
}

/** The result card is up on both and the winner's confetti has gone. */
const resultSettled = () => sleep(1400 + 2700);

/**
 * Both open the offer from a busy report, or go back from the last result card
 * to the games, and pick `game` at about the same time: they meet each other
 * `via` the transport, not a bot.
 */
async function meet(nodes: Node[], layout: Layout, game: Game, via: string, fromResult: boolean): Promise<Side[]> {
  if (fromResult) {
    // The header's back button, not the result row's "Change game": the row moves once the other side has left.
    await sleep(1600);
    for (const node of nodes) await node.click(layout.back);
  } else {
    for (const node of nodes) expect(await node.report("busy")).toBe("204");
    for (const node of nodes) {
      await waitFor(`${node.name}'s offer`, async () => ((await popupWindow(node.session))?.viewable ? true : undefined));
      await waitFor(`${node.name}'s offer logged`, () => node.usage().some((e) => e.event === "offer_shown") || undefined);
    }
    // The window has been fitted to the pill; open it to the menu.
    await sleep(500);
    for (const node of nodes) await node.click(layout.pill);
    await waitFor("both menus", () => nodes.every((n) => n.usage().some((e) => e.event === "offer_expanded")) || undefined);
  }
  await sleep(700);
  const sides = sidesFrom(nodes);
  await Promise.all(nodes.map((node) => node.click(layout.tiles[tileOf[game]])));
  for (const side of sides) {
    const resolved = await waitFor(`${side.player.name}'s match`, () =>
      side.player.eventsSince(side.mark).find((e) => e.event === "match_resolved"),
    );
    expect(resolved).toMatchObject({ game, opponent: "human", via });
  }
  // The window grows to the board at once, but under load the webview paints it a second or two
  // later; until then the new part of the window is black.
  await waitFor(`${nodes[0].name}'s board painted`, async () => {
    const card = await nodes[0].capture();
    return card.rgbAt(card.width / 2, card.height - 12).some((channel) => channel > 0) || undefined;
  });
  await sleep(500);
  await shot(nodes[0], `desktop-people-${via}-${game}`);
  return sides;
}

/** "Rematch" on both result cards; the rematch starts on both. */
async function rematch(nodes: Node[], game: Game, via: string): Promise<Side[]> {
  const sides = sidesFrom(nodes);
  const [ada, bo] = nodes;
  await clickRematch(ada);
  await sleep(500);
  await shot(ada, `desktop-people-${via}-${game}-waiting`);
  await clickRematch(bo);
  for (const side of sides) {
    await waitFor(`${side.player.name}'s rematch`, () =>
      side.player.eventsSince(side.mark).find((e) => e.event === "game_started" && e.rematch === true && e.game === game),
    );
  }
  await sleep(1200);
  return sides;
}

async function clickRematch(node: Node): Promise<void> {
  const window = (await popupWindow(node.session))!;
  const { x, y } = centre(await rematchButton(node));
  await clickAt(node.session, window, x, y);
}

/** Each game with a rematch on one pair of Quons, one after the other, as a user would go through the menu. */
function playEachGame(nodes: Node[], layout: () => Layout, via: string): void {
  let onResultCard = false;
  const games: { game: Game; swapped(first: Outcome, second: Outcome): void }[] = [
    // The first mover takes the row, so with the seats swapped the other side wins.
    { game: "tictactoe", swapped: (first, second) => expect(second.results).toEqual([...first.results].reverse()) },
    // Rock against paper whoever sits where.
    {
      game: "rps",
      swapped: (first, second) =>
        expect([first.results, second.results]).toEqual([
          ["lost", "won"],
          ["lost", "won"],
        ]),
    },
    { game: "blackjack", swapped: () => undefined },
    // Black mates, so with the seats swapped the other side wins.
    {
      game: "chess",
      swapped: (first, second) => {
        expect([...first.results].sort()).toEqual(["lost", "won"]);
        expect(second.results).toEqual([...first.results].reverse());
      },
    },
  ];
  for (const { game, swapped } of games) {
    it(`play ${game} by clicks to game_finished on both, then a rematch with the seats swapped`, async () => {
      const sides = await meet(nodes, layout(), game, via, onResultCard);
      const first = await playMatch(sides, game, layout());
      onResultCard = true;
      await resultSettled();
      await shot(nodes[1], `desktop-people-${via}-${game}-result`);
      const second = await playMatch(await rematch(nodes, game, via), game, layout());
      for (const results of [first.results, second.results])
        expect(results.every((r) => ["won", "lost", "drew"].includes(String(r)))).toBe(true);
      swapped(first, second);
    }, 240_000);
  }
}

type Outcome = Awaited<ReturnType<typeof playMatch>>;

describe.skipIf(skip !== null)("two Quons", () => {
  let layout: Layout;

  beforeAll(async () => {
    layout = await probeLayout();
  });

  describe("on one LAN, each in its own namespace with its own avahi-daemon", () => {
    let pair: ChildProcess;
    let work: string;
    const nodes: Node[] = [];

    beforeAll(async () => {
      work = mkdtempSync(join(tmpdir(), "quon-people-lan-"));
      pair = spawn("bash", [join(helpers, "netns_pair.sh")], { stdio: ["pipe", "pipe", "inherit"] });
      const [nsA, nsB, vethA, vethB] = await readyLine(pair);
      nodes.push(
        await startNode("ada", { ns: nsA, hookPort: 47900, avahi: { veth: vethA, work } }),
        await startNode("bo", { ns: nsB, hookPort: 47900, avahi: { veth: vethB, work } }),
      );
      for (const node of nodes) await hookListening(node);
    });

    afterAll(async () => {
      for (const node of nodes) await node.stop();
      pair?.stdin?.end();
      if (pair) await new Promise((resolve) => (pair.exitCode !== null ? resolve(null) : pair.once("exit", resolve)));
      if (work) rmSync(work, { recursive: true, force: true });
    });

    playEachGame(nodes, () => layout, "lan");
  });

  describe("in one office on the relay", () => {
    // One private namespace holds the relay on the build's relay address and both
    // Quons, so that address is free whatever else runs on the machine.
    const ns = `quon-people-relay-${process.pid}`;
    let relay: ChildProcess | undefined;
    let relayDir: string;
    const nodes: Node[] = [];

    beforeAll(async () => {
      await run("ip", ["netns", "add", ns]);
      await run("ip", ["-n", ns, "link", "set", "lo", "up"]);
      relayDir = mkdtempSync(join(tmpdir(), "quon-people-relay-"));
      relay = spawn("ip", ["netns", "exec", ns, relayBinary(), "--listen", "127.0.0.1:8787", "--db", join(relayDir, "relay.sqlite")], {
        stdio: ["ignore", "ignore", "pipe"],
      });
      const relayLog: string[] = [];
      createInterface({ input: relay.stderr! }).on("line", (line) => relayLog.push(line));
      // Ada's first run makes up her office code; Bo's installation is a copy of hers, so both share it.
      const adaHome = await startSession();
      const first = await startNode("ada", { ns, hookPort: 47901 }, adaHome);
      // Her page has stored its office code once it has joined the relay.
      await waitFor("Ada's page on the relay", () => relayLog.some((line) => line.endsWith(" joined")) || undefined, 30_000);
      await sleep(1500);
      await quit(first);
      const bo = await startSession();
      cpSync(join(adaHome.dataDir, "webkit"), join(bo.dataDir, "webkit"), { recursive: true });
      nodes.push(await startNode("ada", { ns, hookPort: 47901 }, adaHome), await startNode("bo", { ns, hookPort: 47902 }, bo));
      for (const node of nodes) await hookListening(node);
    });

    afterAll(async () => {
      for (const node of nodes) await node.stop();
      relay?.kill("SIGTERM");
      await run("ip", ["netns", "del", ns]).catch(() => undefined);
      if (relayDir) rmSync(relayDir, { recursive: true, force: true });
    });

    playEachGame(nodes, () => layout, "relay");
  });
});
