// Two real Quons, each under its own Xvfb with its own HOME and hook port, and
// each in its own network namespace with its own avahi-daemon: a busy report
// brings the offer on both, both pick tic-tac-toe by mouse clicks, they meet
// over the LAN (not a bot) and play by clicks to "game_finished" on both.
// Where on the card to click comes from the same built page laid out in
// Chromium at the popup's width.
import { execFile, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, openCardPage } from "../browser/support/card-page";
import { connectedClaude } from "../browser/support/fake-host";
import { serveBuiltPage } from "../browser/support/page-server";
import { connectAgent, popupWindow, quonBinary, root, screenshot, startSession, waitFor, type Session } from "./harness";

const run = promisify(execFile);
const helpers = join(root, "host", "lan", "tests");
const popupWidth = 420;
const hookPort = 47900;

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
  token: string;
  usage(): Record<string, unknown>[];
  click(at: Point): Promise<void>;
  report(state: "busy" | "idle"): Promise<string>;
}

async function startNode(name: string, ns: string, veth: string, work: string): Promise<Node> {
  const session = await startSession();
  const token = connectAgent(session);
  const env = {
    ...session.env,
    USER: name,
    QUON_DEV: "1",
    QUON_PORT: String(hookPort),
    // The namespace's own system bus, where its avahi-daemon serves only the veth.
    DBUS_SYSTEM_BUS_ADDRESS: "unix:path=/run/dbus/system_bus_socket",
  };
  const child = spawn(
    "ip",
    [
      "netns",
      "exec",
      ns,
      "unshare",
      "--mount",
      "--propagation",
      "private",
      "bash",
      join(helpers, "netns_node.sh"),
      name,
      veth,
      work,
      quonBinary,
    ],
    { env, stdio: ["ignore", "ignore", "ignore"] },
  );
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

describe.skipIf(skip !== null)("two Quons on one LAN", () => {
  let layout: Layout;
  let pair: ChildProcess;
  let work: string;
  const nodes: Node[] = [];

  beforeAll(async () => {
    layout = await probeLayout();
    work = mkdtempSync(join(tmpdir(), "quon-people-desktop-"));
    pair = spawn("bash", [join(helpers, "netns_pair.sh")], { stdio: ["pipe", "pipe", "inherit"] });
    const [nsA, nsB, vethA, vethB] = await readyLine(pair);
    nodes.push(await startNode("ada", nsA, vethA, work), await startNode("bo", nsB, vethB, work));
    // Start-up ends with the hook listener.
    for (const node of nodes)
      await waitFor(`${node.name}'s hook listener`, async () => (await node.report("idle").catch(() => "")) === "204" || undefined, 30_000);
  });

  afterAll(async () => {
    for (const node of nodes) {
      node.child.kill("SIGTERM");
      await new Promise((resolve) => (node.child.exitCode !== null ? resolve(null) : node.child.once("exit", resolve)));
      await node.session.stop();
    }
    pair?.stdin?.end();
    if (pair) await new Promise((resolve) => (pair.exitCode !== null ? resolve(null) : pair.once("exit", resolve)));
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("bring the offer on a busy report, meet over the LAN and play tic-tac-toe by clicks to game_finished on both", async () => {
    const [ada, bo] = nodes;
    for (const node of nodes) expect(await node.report("busy")).toBe("204");
    for (const node of nodes) {
      await waitFor(`${node.name}'s offer`, async () => ((await popupWindow(node.session))?.viewable ? true : undefined));
      await waitFor(`${node.name}'s offer logged`, () => node.usage().some((e) => e.event === "offer_shown") || undefined);
    }
    // The window has been fitted to the pill; open it to the menu, then both pick at about the same time.
    await sleep(500);
    for (const node of nodes) await node.click(layout.pill);
    await waitFor("both menus", () => nodes.every((n) => n.usage().some((e) => e.event === "offer_expanded")) || undefined);
    await sleep(500);
    await Promise.all(nodes.map((node) => node.click(layout.tiles[2])));

    for (const node of nodes) {
      const resolved = await waitFor(`${node.name}'s match`, () => node.usage().find((e) => e.event === "match_resolved"));
      expect(resolved).toMatchObject({ game: "tictactoe", opponent: "human", via: "lan" });
    }
    // The board is taller than the menu: once the window has grown to it, the board is on screen.
    const board = await waitFor("Ada's board", async () => {
      const window = await popupWindow(ada.session);
      return window && window.height > 300 ? window : undefined;
    });
    await sleep(1000);
    await screenshot(ada.session, join(root, "test-artifacts", "screens", "desktop-people-playing.png"), board.id);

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
    await screenshot(bo.session, join(root, "test-artifacts", "screens", "desktop-people-result.png"), (await popupWindow(bo.session))!.id);
  });
});
