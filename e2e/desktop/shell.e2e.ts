import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  busNameOf,
  connectAgent,
  clickTray,
  popupWindow,
  startQuon,
  startSession,
  trayItems,
  waitFor,
  type Quon,
  type Session,
} from "./harness";

let session: Session;
const running: Quon[] = [];

beforeEach(async () => {
  session = await startSession();
  connectAgent(session); // with no agent connected the setup card opens at start
});

afterEach(async () => {
  for (const quon of running.splice(0)) await quon.stop();
  await session.stop();
});

function launch(options: Parameters<typeof startQuon>[1] = {}): Quon {
  const quon = startQuon(session, options);
  running.push(quon);
  return quon;
}

async function trayOf(quon: Quon): Promise<string> {
  return waitFor("the tray menu", async () => {
    const name = await busNameOf(session, quon.process.pid!);
    if (!name) return undefined;
    try {
      return (await trayItems(session, name)).length > 0 ? name : undefined;
    } catch {
      return undefined;
    }
  });
}

describe("desktop shell", () => {
  it("starts hidden with the five tray items, and Play a game now reaches the page", async () => {
    const quon = launch();
    const bus = await trayOf(quon);
    expect((await trayItems(session, bus)).map((i) => i.label)).toEqual([
      "Play a game now",
      "Connect agents\u2026",
      "Nearby play\u2026",
      "Remove agent hooks",
      "Quit Quon",
    ]);
    const hidden = await waitFor("the popup window", () => popupWindow(session));
    expect(hidden.viewable).toBe(false);

    await clickTray(session, bus, "Play a game now");
    const shown = await waitFor("the popup on screen", async () => {
      const w = await popupWindow(session);
      return w?.viewable ? w : undefined;
    });
    expect(shown.width).toBe(420);
  });

  it("Quit Quon ends the process with status 0", async () => {
    const quon = launch();
    await clickTray(session, await trayOf(quon), "Quit Quon");
    expect(await quon.exited).toBe(0);
  });

  it("a second copy exits at once while one runs outside development mode", async () => {
    const first = launch();
    await trayOf(first);
    const second = launch({ args: ["--ignored", "quon://join/ABCDEF"] });
    expect(await second.exited).toBe(0);
    expect(first.process.exitCode).toBeNull();
    expect(await popupWindow(session)).toMatchObject({ viewable: false });
  });

  it("with QUON_DEV set, even empty, copies run side by side", async () => {
    const first = launch({ dev: true });
    const second = launch({ dev: true });
    await trayOf(first);
    await trayOf(second);
    expect(first.process.exitCode).toBeNull();
    expect(second.process.exitCode).toBeNull();
  });

  it("opens the setup card at start when no agent is connected", async () => {
    await session.stop();
    session = await startSession();
    const quon = launch();
    await trayOf(quon);
    await waitFor("the setup card on screen", async () => ((await popupWindow(session))?.viewable ? true : undefined));
  });
});
