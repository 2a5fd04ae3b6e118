// The popup card in the real host: a busy report brings the offer pill on
// screen after three seconds, idle takes it away, the tray opens the full
// menu, the window follows the card's height, and a drag is remembered.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import {
  busNameOf,
  connectAgent,
  clickTray,
  freePort,
  popupWindow,
  root,
  screenshot,
  startQuon,
  startSession,
  trayItems,
  waitFor,
  type Quon,
  type Session,
} from "./harness";

const run = promisify(execFile);
describe("the popup card on the desktop", () => {
  let session: Session;
  let quon: Quon;
  let port: number;
  let bus: string;
  let token: string;

  const usage = () =>
    existsSync(join(session.dataDir, "metrics.jsonl"))
      ? readFileSync(join(session.dataDir, "metrics.jsonl"), "utf8")
          .trim()
          .split("\n")
          .map((line) => JSON.parse(line).event as string)
      : [];
  const report = (state: string) => fetch(`http://127.0.0.1:${port}/agent/${state}?src=claude&k=${token}`, { method: "POST" });
  const shown = () =>
    waitFor("the popup on screen", async () => ((await popupWindow(session))?.viewable ? popupWindow(session) : undefined));
  const hidden = () => waitFor("the popup hidden", async () => ((await popupWindow(session))?.viewable === false ? true : undefined));
  const settledHeight = async () => {
    // The page fits the window on the frame after drawing; wait until it stops changing.
    let last = -1;
    return waitFor("a settled window height", async () => {
      const height = (await popupWindow(session))!.height;
      const settled = height === last;
      last = height;
      await new Promise((r) => setTimeout(r, 300));
      return settled ? height : undefined;
    });
  };

  beforeAll(async () => {
    session = await startSession();
    port = await freePort();
    token = connectAgent(session);
    quon = startQuon(session, { port });
    bus = await waitFor("the tray", async () => {
      const name = await busNameOf(session, quon.process.pid!);
      return name && (await trayItems(session, name).catch(() => [])).length ? name : undefined;
    });
    // The hook listener is the last thing start-up does.
    await waitFor("the hook listener", () =>
      report("idle").then(
        (r) => r.status === 204 || undefined,
        () => undefined,
      ),
    );
  });

  afterAll(async () => {
    await quon?.stop();
    await session?.stop();
  });

  it("offers the pill three seconds into a busy spell and withdraws it when the agent is idle", async () => {
    const started = Date.now();
    await report("busy");
    const window = await shown();
    expect(Date.now() - started).toBeGreaterThanOrEqual(2900);
    expect(window.width).toBe(420);
    // The pill is shorter than the window's first 120 px: the window must follow it.
    const pillHeight = await waitFor("the window fitted to the pill", async () => {
      const height = (await popupWindow(session))!.height;
      return height < 120 ? height : undefined;
    });
    expect(pillHeight).toBeGreaterThan(30);
    await waitFor("offer_shown logged", () => usage().includes("offer_shown") || undefined);
    await screenshot(session, join(root, "test-artifacts", "screens", "desktop-pill.png"));

    await report("idle");
    await hidden();
    await waitFor("offer_dismissed logged", () => usage().includes("offer_dismissed") || undefined);
  });

  it("opens the full game menu from the tray, and the window grows to the card", async () => {
    await clickTray(session, bus, "Play a game now");
    await shown();
    const menuHeight = await settledHeight();
    expect(menuHeight).toBeGreaterThan(150);
    await screenshot(session, join(root, "test-artifacts", "screens", "desktop-menu.png"));
  });

  it("remembers where the card was dragged and writes it when the popup hides", async () => {
    const before = (await popupWindow(session))!;
    const x = before.x + 140;
    const y = before.y + 20; // the header: the drag handle
    const xdotool = (...args: string[]) => run("xdotool", args, { env: session.env });
    await xdotool("mousemove", String(x), String(y));
    await xdotool("mousedown", "1");
    for (let step = 1; step <= 10; step++) await xdotool("mousemove", String(x + step * 8), String(y + step * 6));
    await xdotool("mouseup", "1");
    const moved = await waitFor("the window moved", async () => {
      const now = await popupWindow(session);
      return now && (now.x !== before.x || now.y !== before.y) ? now : undefined;
    });

    await report("busy");
    await report("idle"); // idle with the menu open closes it, like any offer
    await hidden();
    const file = join(session.dataDir, "popup_pos.json");
    const saved = await waitFor("the position file", () => (existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : undefined));
    expect(saved).toEqual({ x: moved.x, y: moved.y });
  });
});
