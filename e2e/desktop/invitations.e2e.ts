// Offices, invitations and the card's panels with the real host under Xvfb
// and the real relay: deep links through the registered "quon" handler, the
// first run's clipboard, the invitation on the real clipboard, and feedback
// and poll answers landing in the relay's SQLite file.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import WebSocket from "ws";
import { busNameOf, clickTray, quonBinary, root, startSession, waitFor, type Session } from "./harness";
import { startIsolatedRelay, waitForRows, type IsolatedRelay } from "./isolated-relay";
import { clickAt, clickBox, headerButton, shownPopup, waitForButtons, type Box } from "./screen";

const run = promisify(execFile);
const shots = join(root, "build", "e2e-shots", "invitations");

/** Registers the "quon" scheme for this session's user the way scripts/run does. */
async function registerScheme(session: Session): Promise<void> {
  const applications = join(session.env.XDG_DATA_HOME!, "applications");
  mkdirSync(applications, { recursive: true });
  mkdirSync(session.env.XDG_CONFIG_HOME!, { recursive: true });
  const entry = readFileSync(join(root, "packaging", "app.quon.Quon.desktop.in"), "utf8")
    .replace("@QUON_BINARY@", quonBinary)
    .replace("@QUON_ICON@", join(root, "host", "resources", "quon.png"));
  expect(entry).toMatch(/^Exec=.* %u$/m);
  expect(entry).toMatch(/^MimeType=x-scheme-handler\/quon;$/m);
  writeFileSync(join(applications, "app.quon.Quon.desktop"), entry);
  await run("update-desktop-database", ["-q", applications], { env: session.env }).catch(() => undefined);
  await run("xdg-mime", ["default", "app.quon.Quon.desktop", "x-scheme-handler/quon"], { env: session.env });
}

/** Puts text on the clipboard with an xclip that serves exactly one paste, then exits. */
function offerClipboardOnce(session: Session, text: string): ChildProcess {
  const xclip = spawn("xclip", ["-selection", "clipboard", "-l", "1", "-quiet"], { env: session.env, stdio: ["pipe", "ignore", "ignore"] });
  xclip.stdin!.end(text);
  return xclip;
}

/** A relay client in an office that reports the roster it is shown. */
function probe(relay: IsolatedRelay, office: string): { rosters: { id: string; name: string }[][]; close(): void } {
  const rosters: { id: string; name: string }[][] = [];
  const ws = new WebSocket(relay.socketUrl);
  ws.on("open", () => ws.send(JSON.stringify({ t: "hello", id: "probe-" + office, name: "Probe", office, nearby: false })));
  ws.on("message", (data) => {
    const frame = JSON.parse(String(data));
    if (frame.t === "peers") rosters.push(frame.peers);
  });
  return { rosters, close: () => ws.close() };
}

function usageEvents(session: Session): string[] {
  const file = join(session.dataDir, "metrics.jsonl");
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line).event);
}

// The confirm card's "Join" sits in a centred row; the setup card's button is full width.
const narrow = (box: Box) => box.width < 200;
const wide = (box: Box) => box.width > 300;

describe("invitations on the desktop", () => {
  let session: Session;
  let relay: IsolatedRelay;
  let quon: ChildProcess | null = null;

  // WebKit's bubblewrap sandbox cannot start inside the test's network namespace, and
  // its compositing mode draws nothing that an X screenshot can see.
  const quonEnv = () => ({ ...session.env, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1", WEBKIT_DISABLE_COMPOSITING_MODE: "1" });
  const startQuon = async () => {
    // A copy started while the last one still holds its bus name hands over and exits: start again.
    for (let attempt = 0; ; attempt++) {
      const child = relay.spawnInside(quonBinary, [], { env: quonEnv() });
      child.stdout!.resume();
      child.stderr!.resume();
      const exited = await new Promise((resolve) => {
        child.once("exit", () => resolve(true));
        setTimeout(() => resolve(false), 1500);
      });
      if (!exited || attempt === 5) return child;
    }
  };
  const stopQuon = async () => {
    if (!quon || quon.exitCode !== null || quon.signalCode !== null) return;
    const exited = new Promise((resolve) => quon!.once("exit", resolve));
    quon.kill("SIGTERM");
    await exited;
  };

  beforeAll(async () => {
    mkdirSync(shots, { recursive: true });
    session = await startSession({ composited: true });
    relay = await startIsolatedRelay();
    await registerScheme(session);
    // Codex found but not connected: the setup card then offers a white, full-width Connect.
    mkdirSync(join(session.home, ".codex"), { recursive: true });
  });

  afterAll(async () => {
    await stopQuon();
    await relay?.stop();
    await session?.stop();
  });

  it("the first run asks to join the office on the clipboard before the setup card; the second run leaves the clipboard alone", async () => {
    const firstClip = offerClipboardOnce(session, "quon://join/clip42\n");
    quon = await startQuon();
    const confirm = await waitForButtons(
      session,
      "the join question",
      join(shots, "first-run-confirm.png"),
      (b) => b.length === 1 && narrow(b[0]),
    );
    expect(firstClip.exitCode).toBe(0);
    await clickBox(session, confirm.window, confirm.boxes[0]);
    await waitForButtons(session, "the setup card", join(shots, "setup.png"), (b) => b.length === 1 && wide(b[0]));
    expect(usageEvents(session)).toContain("office_joined");

    await stopQuon();
    const secondClip = offerClipboardOnce(session, "quon://join/second9");
    quon = await startQuon();
    await waitForButtons(session, "the setup card again", join(shots, "setup-second-run.png"), (b) => b.length === 1 && wide(b[0]));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(secondClip.exitCode).toBeNull();
    secondClip.kill();
    expect(usageEvents(session).filter((e) => e === "office_joined")).toHaveLength(1);
  });

  it("xdg-open of a join link reaches the running Quon; Join puts it in the office's roster and shows the notice", async () => {
    const colleague = probe(relay, "ABCD");
    await run("xdg-open", ["quon://join/abcd"], { env: session.env, timeout: 15_000 });
    const confirm = await waitForButtons(
      session,
      "the join question",
      join(shots, "deep-link-confirm.png"),
      (b) => b.length === 1 && narrow(b[0]),
    );
    await clickBox(session, confirm.window, confirm.boxes[0]);
    await waitFor("this Quon in office ABCD", () => colleague.rosters.at(-1)?.some((peer) => peer.id !== "probe-ABCD") || undefined);
    // The notice is a one-line pill, far shorter than any card.
    await shownPopup(session, "the notice", (w) => w.height < 80);
    expect(usageEvents(session).filter((e) => e === "office_joined")).toHaveLength(2);
    colleague.close();
  });

  it("Copy invite puts the invitation with the join link on the real clipboard", async () => {
    await clickTray(session, (await busNameOf(session, quon!.pid!))!, "Play a game now");
    const menu = await shownPopup(session, "the game menu", (w) => w.height > 150);
    await clickAt(session, menu, headerButton.share.x, headerButton.share.y);
    const share = await waitForButtons(session, "the share panel", join(shots, "share.png"), (b) => b.length >= 1 && b[0].y < 90);
    await clickBox(session, share.window, share.boxes[0]);
    const copied = await waitFor("the invitation on the clipboard", async () => {
      const { stdout } = await run("xclip", ["-selection", "clipboard", "-o"], { env: session.env }).catch(() => ({ stdout: "" }));
      return stdout.includes("/join/") ? stdout : undefined;
    });
    expect(copied).toBe("Play quick games with me while our AI agents work: http://127.0.0.1:8787/join/ABCD");
    expect(usageEvents(session)).toContain("invite_copied");
    // Closes the share panel again.
    await clickAt(session, share.window, headerButton.share.x, headerButton.share.y);
  });

  it("a typed feedback lands as one row; once the relay answers 429 the text stays for another try", async () => {
    const menu = await shownPopup(session, "the game menu", (w) => w.height > 150);
    await clickAt(session, menu, headerButton.feedback.x, headerButton.feedback.y);
    await shownPopup(session, "the feedback panel", (w) => w.height > menu.height + 60);
    await clickAt(session, menu, 210, 90);
    await run("xdotool", ["type", "--delay", "20", "Chess clock please"], { env: session.env });
    const ready = await waitForButtons(
      session,
      "Send enabled",
      join(shots, "feedback.png"),
      (b) => b.length >= 1 && b[0].y < 200 && b[0].width < 120,
    );
    await clickBox(session, ready.window, ready.boxes[0]);
    expect(await waitForRows(relay, "SELECT text, version, os FROM feedback", 1)).toBe("Chess clock please|0.0.1|linux");
    // The panel closes itself after a sent feedback.
    await shownPopup(session, "the panel closed", (w) => w.height === menu.height);

    // Four more from the same address use up the relay's allowance.
    for (let i = 0; i < 4; i++) {
      await relay.shell(
        `curl -s -o /dev/null -X POST -H 'content-type: application/json' -d '{"text":"filler ${i}","version":"0","os":"x"}' http://127.0.0.1:8787/api/feedback`,
      );
    }
    await clickAt(session, menu, headerButton.feedback.x, headerButton.feedback.y);
    await shownPopup(session, "the feedback panel again", (w) => w.height > menu.height + 60);
    await clickAt(session, menu, 210, 90);
    await run("xdotool", ["type", "--delay", "20", "One more idea"], { env: session.env });
    const again = await waitForButtons(
      session,
      "Send enabled",
      join(shots, "feedback-2.png"),
      (b) => b.length >= 1 && b[0].y < 200 && b[0].width < 120,
    );
    await clickBox(session, again.window, again.boxes[0]);
    // "slow": Send comes back enabled and the panel stays open past the 1600 ms close of a sent one.
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const slow = await waitForButtons(
      session,
      "Send enabled after 429",
      join(shots, "feedback-slow.png"),
      (b) => b.length >= 1 && b[0].y < 200 && b[0].width < 120,
    );
    expect(slow.window.height).toBeGreaterThan(menu.height + 60);
    expect(await relay.sql("SELECT count(*) FROM feedback")).toBe("5");
    await clickAt(session, menu, headerButton.feedback.x, headerButton.feedback.y);
  });

  it("the wager poll's Yes stores one row through /api/poll", async () => {
    // The nearby question comes first; its white "Turn on" answers it.
    const menu = await shownPopup(session, "the game menu", (w) => w.height > 150);
    const question = await waitForButtons(session, "the nearby question", join(shots, "nearby-question.png"), (b) => b.length === 1);
    await clickBox(session, menu, question.boxes[0]);
    expect(await waitFor("nearby on", () => usageEvents(session).includes("nearby_on") || undefined)).toBe(true);
    const poll = await shownPopup(session, "the poll", (w) => w.height !== menu.height);
    await waitForButtons(session, "the poll drawn", join(shots, "poll.png"), (b) => b.length === 0);
    // "Yes" is the left one of the two 36 px squares at the strip's right end.
    await clickAt(session, poll, 329, poll.height - 14 - 31);
    expect(await waitForRows(relay, "SELECT vote FROM poll_votes", 1)).toBe("up");
    expect(usageEvents(session)).toContain("wager_poll");
  });
});
