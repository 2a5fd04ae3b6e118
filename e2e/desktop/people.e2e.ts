// Two real Quons, each under its own Xvfb with its own HOME and hook port, and
// each in its own network namespace with its own avahi-daemon: a busy report
// brings the offer on both, both pick tic-tac-toe by mouse clicks, they meet
// over the LAN (not a bot) and play by clicks to "game_finished" on both.
// Where on the card to click comes from the same built page laid out in
// Chromium at the popup's width.
import { execFile, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, openCardPage } from "../browser/support/card-page";
import { connectedClaude } from "../browser/support/fake-host";
import { serveBuiltPage } from "../browser/support/page-server";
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

const run = promisify(execFile);
const helpers = join(root, "host", "lan", "tests");
const popupWidth = 420;

/** Why two namespaces with avahi cannot be made here, or null. */
function unavailable(): string | null {
  if (!existsSync(quonBinary)) return `${quonBinary} is not built`;
  const probe = spawnSync("bash", ["-c", `. "${helpers}/netns_env.sh" && netns_require`], { encoding: "utf8" });
  return probe.status === 0 ? null : probe.stdout.trim() || "network namespaces are unavailable";
}
const skip = unavailable();
if (skip) console.warn(`desktop play between two Quons skipped: ${skip}`);

interface Point {
  x: number;
  y: number;
}

/** Where the test clicks, in CSS pixels from the window's top-left. */
interface Layout {
  pill: Point;
  tiles: Point[];
  cells: Point[];
}

async function probeLayout(): Promise<Layout> {
  const server = await serveBuiltPage();
  const browser = await launchChromium();
  try {
    const card = await openCardPage(browser, server.url, { detected: ["claude"], files: { claude: connectedClaude } });
    await card.page.setViewportSize({ width: popupWidth, height: 720 });
    // `inset` clicks near the left edge instead of the centre.
    const centres = (selector: string, inset?: number) =>
      card.page.$$eval(
        selector,
        (nodes, inset) =>
          nodes.map((n) => {
            const r = n.getBoundingClientRect();
            return { x: Math.round(inset === null ? r.left + r.width / 2 : r.left + inset), y: Math.round(r.top + r.height / 2) };
          }),
        inset ?? null,
      );
    await card.emit("agent", "busy|claude");
    await card.runFor(3100);
    const pillText = (await centres(".pill-text"))[0];
    await card.page.click(".pill-text");
    await card.runFor(50);
    // A tile's left edge lies beside the board, so a pick that comes after a challenge has
    // already brought the board lands on no cell.
    const tiles = await centres(".tile", 20);
    await card.page.locator(".tile").nth(2).click();
    await card.runFor(600);
    await card.page.waitForSelector(".ttt-cell");
    const cells = await centres(".ttt-cell");
    return { pill: pillText, tiles, cells };
  } finally {
    await browser.close();
    await server.close();
  }
}

/** One Quon in its namespace, beside that namespace's own D-Bus and avahi-daemon. */
interface Node {
  name: string;
  ns: string;
  session: Session;
  child: ChildProcess;
  stop(): Promise<void>;
  token: string;
  usage(): Record<string, unknown>[];
  click(at: Point): Promise<void>;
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
    async click(at) {
      const window = (await popupWindow(session))!;
      await xdotool("mousemove", String(window.x + at.x), String(window.y + at.y), "click", "1");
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

/**
 * A busy report brings the offer on both; both open the menu and pick
 * tic-tac-toe at about the same time, meet each other `via` the transport, and
 * play by clicks to game_finished on both.
 */
async function meetAndPlay(nodes: Node[], layout: Layout, via: string): Promise<void> {
  const [ada, bo] = nodes;
  for (const node of nodes) expect(await node.report("busy")).toBe("204");
  for (const node of nodes) {
    await waitFor(`${node.name}'s offer`, async () => ((await popupWindow(node.session))?.viewable ? true : undefined));
    await waitFor(`${node.name}'s offer logged`, () => node.usage().some((e) => e.event === "offer_shown") || undefined);
  }
  // The window has been fitted to the pill; open it to the menu, then both pick.
  await sleep(500);
  for (const node of nodes) await node.click(layout.pill);
  await waitFor("both menus", () => nodes.every((n) => n.usage().some((e) => e.event === "offer_expanded")) || undefined);
  await sleep(500);
  await Promise.all(nodes.map((node) => node.click(layout.tiles[2])));

  for (const node of nodes) {
    const resolved = await waitFor(`${node.name}'s match`, () => node.usage().find((e) => e.event === "match_resolved"));
    expect(resolved).toMatchObject({ game: "tictactoe", opponent: "human", via });
  }
  // The board is taller than the menu: once the window has grown to it, the board is on screen.
  const board = await waitFor("Ada's board", async () => {
    const window = await popupWindow(ada.session);
    return window && window.height > 300 ? window : undefined;
  });
  await sleep(1000);
  await screenshot(ada.session, join(root, "test-artifacts", "screens", `desktop-people-${via}-playing.png`), board.id);

  // A click lands only on the card whose move it is, so clicking both plays the row win for whoever moves first.
  for (const cell of [0, 3, 1, 4, 2]) {
    for (const node of nodes) await node.click(layout.cells[cell]);
    await sleep(400);
  }
  const finished = [];
  for (const node of nodes)
    finished.push(await waitFor(`${node.name}'s game_finished`, () => node.usage().find((e) => e.event === "game_finished")));
  expect(finished.map((e) => e.game)).toEqual(["tictactoe", "tictactoe"]);
  expect(finished.map((e) => e.result).sort()).toEqual(["lost", "won"]);
  await sleep(1600);
  await screenshot(
    bo.session,
    join(root, "test-artifacts", "screens", `desktop-people-${via}-result.png`),
    (await popupWindow(bo.session))!.id,
  );
}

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

    it("meet from a busy report and play tic-tac-toe by clicks to game_finished on both", async () => {
      await meetAndPlay(nodes, layout, "lan");
    });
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

    it("meet from a busy report and play tic-tac-toe by clicks to game_finished on both", async () => {
      await meetAndPlay(nodes, layout, "relay");
    });
  });
});
