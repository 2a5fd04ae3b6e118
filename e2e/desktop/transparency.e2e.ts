// The card's rounded corners must show the desktop behind them, with a
// compositor (per-pixel alpha) and without one (a shaped window).
import { afterEach, describe, expect, it } from "vitest";
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { promisify } from "node:util";
import { join } from "node:path";
import {
  busNameOf,
  connectAgent,
  clickTray,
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
const desktopColour = "#3a6ea5";
let session: Session | undefined;
let quon: Quon | undefined;
let backdropProcess: ChildProcess | undefined;

afterEach(async () => {
  await quon?.stop();
  backdropProcess?.kill();
  await session?.stop();
});

async function pixel(file: string, x: number, y: number): Promise<[number, number, number]> {
  const { stdout } = await run("convert", [
    file,
    "-format",
    `%[fx:round(255*p{${x},${y}}.r)],%[fx:round(255*p{${x},${y}}.g)],%[fx:round(255*p{${x},${y}}.b)]`,
    "info:",
  ]);
  return stdout.trim().split(",").map(Number) as [number, number, number];
}

describe.each([
  { composited: false, name: "without a compositor" },
  { composited: true, name: "with a compositor" },
])("the shown popup $name", ({ composited, name }) => {
  it("lets the desktop show through its corners and draws the card inside", async () => {
    session = await startSession({ composited });
    // A coloured full-screen window under the popup, so that what shows through the corners can be told apart.
    const backdrop = join(session.home, "backdrop.png");
    await run("convert", ["-size", "64x64", `xc:${desktopColour}`, backdrop]);
    backdropProcess = spawn("display", ["-backdrop", "-background", desktopColour, backdrop], { env: session.env, stdio: "ignore" });
    await new Promise((r) => setTimeout(r, 1000));
    connectAgent(session);
    quon = startQuon(session);
    const bus = await waitFor("the tray", async () => {
      const n = await busNameOf(session!, quon!.process.pid!);
      return n && (await trayItems(session!, n).catch(() => [])).length ? n : undefined;
    });
    await clickTray(session, bus, "Play a game now");
    await waitFor("the popup", async () => ((await popupWindow(session!))?.viewable ? true : undefined));
    await new Promise((r) => setTimeout(r, 1500)); // let the entrance animation and the fit finish
    const file = join(root, "test-artifacts", "screens", `desktop-popup-${composited ? "composited" : "plain"}.png`);
    // The backdrop window's own colour conversion may be off by a step.
    const isDesktop = ([r, g, b]: number[]) => Math.abs(r - 0x3a) <= 3 && Math.abs(g - 0x6e) <= 3 && Math.abs(b - 0xa5) <= 3;
    // On a loaded machine the card may be drawn after the window is mapped: wait until it is, then judge.
    const window = await waitFor("the card drawn in the popup", async () => {
      const shown = (await popupWindow(session!))!;
      await screenshot(session!, file);
      return isDesktop(await pixel(file, shown.x + 60, shown.y + Math.floor(shown.height / 2))) ? undefined : shown;
    }).catch(async () => (await popupWindow(session!))!);
    expect(isDesktop(await pixel(file, window.x + 1, window.y + 1)), `${name}: top-left corner`).toBe(true);
    expect(isDesktop(await pixel(file, window.x + window.width - 2, window.y + window.height - 2)), `${name}: bottom-right corner`).toBe(
      true,
    );
    expect(isDesktop(await pixel(file, window.x + 60, window.y + Math.floor(window.height / 2))), `${name}: inside the card`).toBe(false);
  });
});
