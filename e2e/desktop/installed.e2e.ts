// Quon as `cmake --install` lays it out: the installed files pass the desktop's
// own validators, the installed binary runs from its tree without settings
// and says in one line why it stops when its page module is missing or broken,
// the desktop entry's actions reach a Quon that has no tray to show, and
// QUON_RELAY_ORIGIN points the page at another relay.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { connectAgent, freePort, popupWindow, root, startQuon, startSession, waitFor, type Quon, type Session } from "./harness";

const run = promisify(execFile);
const appId = "app.quon.Quon";
let prefix: string;
let installRoot: string;
let session: Session | undefined;
const running: Quon[] = [];

beforeAll(async () => {
  installRoot = mkdtempSync(join(tmpdir(), "quon-install-"));
  prefix = join(installRoot, "usr");
  await run("cmake", ["--install", join(root, "build"), "--prefix", prefix]);
});

afterAll(() => rmSync(installRoot, { recursive: true, force: true }));

afterEach(async (context) => {
  // A Quon that never showed its window says why on its standard error.
  if (context.task.result?.state === "fail") for (const quon of running) console.error(quon.stderr.join("\n"));
  for (const quon of running.splice(0)) await quon.stop();
  await session?.stop();
  session = undefined;
});

async function launchInstalled(options: Parameters<typeof startQuon>[1] = {}): Promise<{ session: Session; quon: Quon }> {
  session = await startSession();
  connectAgent(session);
  const quon = startQuon(session, { ...options, binary: join(prefix, "bin", "quon") });
  running.push(quon);
  return { session, quon };
}

/** The Exec line of one [Desktop Action …] group of a desktop entry. */
function actionExec(desktopFile: string, action: string): string[] {
  const text = readFileSync(desktopFile, "utf8");
  const group = text.split(/^\[/m).find((g) => g.startsWith(`Desktop Action ${action}]`));
  const exec = group?.match(/^Exec=(.*)$/m)?.[1];
  if (!exec) throw new Error(`no Exec for the desktop action ${action}`);
  return exec.split(" ");
}

describe("installed files", () => {
  it("lays out the binaries, the page, the icon and the desktop files under the prefix", async () => {
    const { stdout } = await run("find", [installRoot, "-type", "f", "-printf", "%P\n"]);
    expect(stdout.trim().split("\n").sort()).toEqual(
      [
        "usr/bin/quon",
        "usr/bin/quon-relay",
        "usr/etc/default/quon-relay",
        `usr/etc/xdg/autostart/${appId}.desktop`,
        "usr/lib/quon/quon-page.so",
        "usr/lib/systemd/system/quon-relay.service",
        `usr/share/applications/${appId}.desktop`,
        `usr/share/dbus-1/services/${appId}.service`,
        "usr/share/doc/quon-relay/README.md",
        "usr/share/doc/quon-relay/changelog.Debian.gz",
        "usr/share/doc/quon-relay/copyright",
        "usr/share/doc/quon/changelog.Debian.gz",
        "usr/share/doc/quon/copyright",
        `usr/share/icons/hicolor/64x64/apps/${appId}.png`,
        `usr/share/metainfo/${appId}.metainfo.xml`,
        "usr/share/quon/page/index.html",
        "usr/share/quon/page/main.js",
        "usr/share/quon/page/style.css",
      ].sort(),
    );
    expect(readFileSync(join(prefix, "share", "dbus-1", "services", `${appId}.service`), "utf8")).toContain(
      `Exec=${prefix}/bin/quon --gapplication-service`,
    );
  });

  it("passes desktop-file-validate, appstreamcli and systemd-analyze", async () => {
    for (const entry of [`share/applications/${appId}.desktop`, `etc/xdg/autostart/${appId}.desktop`])
      await run("desktop-file-validate", [join(prefix, entry)]);
    await run("appstreamcli", ["validate", "--no-net", join(prefix, "share", "metainfo", `${appId}.metainfo.xml`)]);
    // verify also checks that ExecStart names an executable: the installed relay.
    await run("systemd-analyze", ["verify", join(prefix, "lib", "systemd", "system", "quon-relay.service")]);
  });
});

describe("installed Quon on a desktop without a tray", () => {
  it("says once that no tray is shown, and Play a game now works through the desktop action", async () => {
    const { session, quon } = await launchInstalled();
    await waitFor("the no-tray notice", () => quon.stderr.some((line) => line.includes("shows no tray icons")) || undefined);
    await waitFor("the popup window", () => popupWindow(session));
    expect((await popupWindow(session))?.viewable).toBe(false);

    const [command, ...args] = actionExec(join(prefix, "share", "applications", `${appId}.desktop`), "play");
    await run(command, args, { env: session.env });
    await waitFor("the popup on screen", async () => ((await popupWindow(session))?.viewable ? true : undefined));
    expect(quon.stderr.filter((line) => line.includes("shows no tray icons"))).toHaveLength(1);
  });

  it("the quit action ends Quon with status 0", async () => {
    const { session, quon } = await launchInstalled();
    await waitFor("the popup window", () => popupWindow(session));
    const [command, ...args] = actionExec(join(prefix, "share", "applications", `${appId}.desktop`), "quit");
    await run(command, args, { env: session.env });
    expect(await quon.exited).toBe(0);
  });
});

describe("installed Quon whose page module is damaged", () => {
  const pageModule = (treePrefix: string) => join(treePrefix, "lib", "quon", "quon-page.so");
  it.each([
    {
      damage: "missing",
      apply: (file: string) => unlinkSync(file),
      reason: /the page module is missing: found neither \S+\/lib\/quon\/quon-page\.so nor /,
    },
    {
      damage: "not a library",
      apply: (file: string) => writeFileSync(file, "not a library\n"),
      reason: /cannot load the page module: \S+quon-page\.so: /,
    },
  ])("stops with status 1 and one line of error when it is $damage", async ({ apply, reason }) => {
    const copy = mkdtempSync(join(tmpdir(), "quon-install-damaged-"));
    try {
      cpSync(prefix, join(copy, "usr"), { recursive: true });
      apply(pageModule(join(copy, "usr")));
      session = await startSession();
      const quon = startQuon(session, { binary: join(copy, "usr", "bin", "quon") });
      running.push(quon);
      expect(await quon.exited).toBe(1);
      // Its standard error may still be draining when the exit is seen.
      const errors = await waitFor("the error line", () => {
        const lines = quon.stderr.filter((line) => line.includes("page module"));
        return lines.length > 0 ? lines : undefined;
      });
      expect(errors).toHaveLength(1);
      expect(errors[0]).toMatch(reason);
    } finally {
      rmSync(copy, { recursive: true, force: true });
    }
  });
});

describe("QUON_RELAY_ORIGIN", () => {
  let relay: Server;
  let relayPort: number;
  const upgrades: string[] = [];

  beforeAll(async () => {
    relayPort = await freePort();
    relay = createServer((_, response) => response.writeHead(404).end());
    // Only the handshake matters: the page tried to reach this origin's /ws.
    relay.on("upgrade", (request, socket) => {
      upgrades.push(request.url ?? "");
      socket.destroy();
    });
    await new Promise<void>((resolve) => relay.listen(relayPort, "127.0.0.1", resolve));
  });

  afterAll(() => new Promise<void>((resolve) => relay.close(() => resolve())));

  it("sends the page's relay connection to the origin it names", async () => {
    await launchInstalled({ env: { QUON_RELAY_ORIGIN: `http://127.0.0.1:${relayPort}/` } });
    await waitFor("a relay connection to the override", () => (upgrades.includes("/ws") ? true : undefined));
  });

  it("refuses an origin that is not plain http(s), says why, and runs on", async () => {
    const { quon } = await launchInstalled({ dev: true, env: { QUON_RELAY_ORIGIN: "https://relay.example.org/ws" } });
    await waitFor("the page's first command", () => quon.stderr.some((line) => line.includes("first command")) || undefined);
    expect(quon.stderr).toContain(
      'quon: QUON_RELAY_ORIGIN="https://relay.example.org/ws" is not a plain http(s) origin such as https://relay.example.org; using the built-in relay',
    );
    expect(quon.process.exitCode).toBeNull();
  });
});
