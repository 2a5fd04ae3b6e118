// Runs the real quon binary the way a desktop session would: its own Xvfb
// display, its own session D-Bus, a temporary HOME, and helpers to click the
// tray menu over dbusmenu and to read the popup window's state.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { createServer } from "node:net";

const run = promisify(execFile);
export const root = resolve(import.meta.dirname, "..", "..");
export const quonBinary = process.env.QUON_BIN ?? join(root, "build", "host", "quon");

export interface Session {
  display: string;
  env: NodeJS.ProcessEnv;
  home: string;
  dataDir: string;
  stop(): Promise<void>;
}

export async function waitFor<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, timeoutMs = 30_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolvePort(address.port) : reject(new Error("no port"))));
    });
  });
}

function started(child: ChildProcess, name: string): ChildProcess {
  child.on("error", (error) => console.error(`${name}: ${error.message}`));
  return child;
}

/** Xvfb + session bus + temporary HOME. `composited` also starts xcompmgr. */
export async function startSession(options: { composited?: boolean; withWindowManager?: boolean } = {}): Promise<Session> {
  if (!existsSync(quonBinary)) throw new Error(`quon binary missing at ${quonBinary}: build first (scripts/setup)`);
  const home = mkdtempSync(join(tmpdir(), "quon-e2e-"));
  const dataHome = join(home, ".local", "share");
  mkdirSync(dataHome, { recursive: true });
  const children: ChildProcess[] = [];

  const xvfb = started(
    spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1440x900x24", "-nolisten", "tcp"], { stdio: ["ignore", "pipe", "ignore"] }),
    "Xvfb",
  );
  children.push(xvfb);
  const displayNumber = await new Promise<string>((resolveDisplay, reject) => {
    xvfb.stdout!.once("data", (chunk: Buffer) => resolveDisplay(chunk.toString().trim()));
    xvfb.once("exit", () => reject(new Error("Xvfb exited")));
  });
  const display = `:${displayNumber}`;

  const bus = started(
    spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] }),
    "dbus-daemon",
  );
  children.push(bus);
  const busAddress = await new Promise<string>((resolveBus, reject) => {
    bus.stdout!.once("data", (chunk: Buffer) => resolveBus(chunk.toString().trim()));
    bus.once("exit", () => reject(new Error("dbus-daemon exited")));
  });

  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    HOME: home,
    USER: process.env.USER ?? "tester",
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: home,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    // No system bus: Quon's LAN service must never reach a real avahi-daemon
    // (mDNS on the machine's own interfaces) from a test.
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(home, "no-system-bus")}`,
    NO_AT_BRIDGE: "1",
    LANG: "C.UTF-8",
  };
  if (options.composited) children.push(started(spawn("xcompmgr", [], { env, stdio: "ignore" }), "xcompmgr"));
  if (options.withWindowManager) children.push(started(spawn("openbox", [], { env, stdio: "ignore" }), "openbox"));

  return {
    display,
    env,
    home,
    dataDir: join(dataHome, "app.quon.Quon"),
    async stop() {
      for (const child of children.reverse()) child.kill("SIGTERM");
      // WebKit helpers may still be writing caches for a moment after quon exits.
      rmSync(home, { recursive: true, force: true, maxRetries: 40, retryDelay: 150 });
    },
  };
}

/**
 * Writes a hook token and Claude settings holding Quon's hooks, so that the
 * page finds an agent connected and does not open the setup card at start.
 */
export function connectAgent(session: Session, token = "desktop-e2e-token-0123456789abcdef"): string {
  const group = (state: string) => ({
    hooks: [
      {
        type: "command",
        command: `curl -s -m 1 -X POST "http://127.0.0.1:47821/agent/${state}?src=claude&tag=quon-games&k=${token}" >/dev/null 2>&1 || true`,
        timeout: 5,
      },
    ],
  });
  mkdirSync(session.dataDir, { recursive: true });
  writeFileSync(join(session.dataDir, "hook_token"), token);
  mkdirSync(join(session.home, ".claude"), { recursive: true });
  writeFileSync(
    join(session.home, ".claude", "settings.json"),
    JSON.stringify({ hooks: { UserPromptSubmit: [group("busy")], Stop: [group("idle")] } }, null, 2),
  );
  return token;
}

export interface Quon {
  process: ChildProcess;
  stderr: string[];
  /** The page's console in development mode. */
  stdout: string[];
  exited: Promise<number | null>;
  stop(): Promise<void>;
}

function collectLines(stream: NodeJS.ReadableStream): string[] {
  const lines: string[] = [];
  let partial = "";
  stream.on("data", (chunk: Buffer) => {
    const parts = (partial + chunk.toString()).split("\n");
    partial = parts.pop() ?? "";
    lines.push(...parts);
  });
  return lines;
}

export function startQuon(
  session: Session,
  options: { dev?: boolean; port?: number; args?: string[]; env?: NodeJS.ProcessEnv; binary?: string } = {},
): Quon {
  const env: NodeJS.ProcessEnv = { ...session.env, ...options.env };
  if (options.dev) env.QUON_DEV = "";
  if (options.port !== undefined) env.QUON_PORT = String(options.port);
  const child = spawn(options.binary ?? quonBinary, options.args ?? [], { env, stdio: ["ignore", "pipe", "pipe"] });
  const stderr = collectLines(child.stderr!);
  const stdout = collectLines(child.stdout!);
  const exited = new Promise<number | null>((resolveExit) => child.on("exit", (code) => resolveExit(code)));
  return {
    process: child,
    stderr,
    stdout,
    exited,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      await exited;
    },
  };
}

async function gdbus(session: Session, args: string[]): Promise<string> {
  const { stdout } = await run("gdbus", ["call", "--session", ...args], { env: session.env });
  return stdout;
}

/** The unique bus name that the process with this pid owns. */
export async function busNameOf(session: Session, pid: number): Promise<string | undefined> {
  const names = await gdbus(session, [
    "--dest",
    "org.freedesktop.DBus",
    "--object-path",
    "/org/freedesktop/DBus",
    "--method",
    "org.freedesktop.DBus.ListNames",
  ]);
  for (const name of names.match(/':[0-9.]+'/g) ?? []) {
    const unique = name.slice(1, -1);
    try {
      const owner = await gdbus(session, [
        "--dest",
        "org.freedesktop.DBus",
        "--object-path",
        "/org/freedesktop/DBus",
        "--method",
        "org.freedesktop.DBus.GetConnectionUnixProcessID",
        unique,
      ]);
      if (owner.includes(`uint32 ${pid},`)) return unique;
    } catch {
      // the name went away meanwhile
    }
  }
  return undefined;
}

const menuPath = "/org/ayatana/NotificationItem/quon/Menu";

/** The tray menu's items as (dbusmenu id, label), in menu order. */
export async function trayItems(session: Session, busName: string): Promise<{ id: number; label: string }[]> {
  const layout = await gdbus(session, [
    "--dest",
    busName,
    "--object-path",
    menuPath,
    "--method",
    "com.canonical.dbusmenu.GetLayout",
    "--",
    "0",
    "-1",
    '["label"]',
  ]);
  return [...layout.matchAll(/\((\d+), \{'label': <'([^']*)'>\}/g)]
    .map((m) => ({ id: Number(m[1]), label: m[2] }))
    .filter((item) => item.id !== 0); // the menu's root
}

export async function clickTray(session: Session, busName: string, label: string): Promise<void> {
  const item = (await trayItems(session, busName)).find((i) => i.label === label);
  if (!item) throw new Error(`no tray item labelled ${label}`);
  await gdbus(session, [
    "--dest",
    busName,
    "--object-path",
    menuPath,
    "--method",
    "com.canonical.dbusmenu.Event",
    String(item.id),
    "clicked",
    "<int32 0>",
    "0",
  ]);
}

export interface WindowState {
  id: string;
  viewable: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The popup window "Quon" as the X server sees it, if it exists. */
export async function popupWindow(session: Session): Promise<WindowState | undefined> {
  let ids: string[];
  try {
    ids = (await run("xdotool", ["search", "--name", "^Quon$"], { env: session.env })).stdout.trim().split("\n").filter(Boolean);
  } catch {
    return undefined;
  }
  for (const id of ids) {
    // GTK also names its hidden client-leader window "Quon"; the popup is the utility window.
    // A window listed a moment ago may be gone by now: it is not the popup.
    const type = await run("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { env: session.env }).then(
      (r) => r.stdout,
      () => "",
    );
    if (!type.includes("_NET_WM_WINDOW_TYPE_UTILITY")) continue;
    const info = (await run("xwininfo", ["-id", id], { env: session.env })).stdout;
    const field = (name: string) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
    if (!/Height:/.test(info)) continue;
    return {
      id,
      viewable: /Map State: IsViewable/.test(info),
      x: field("Absolute upper-left X"),
      y: field("Absolute upper-left Y"),
      width: field("Width"),
      height: field("Height"),
    };
  }
  return undefined;
}

export async function screenshot(session: Session, file: string, windowId?: string): Promise<void> {
  mkdirSync(resolve(file, ".."), { recursive: true });
  await run("import", ["-window", windowId ?? "root", file], { env: session.env });
}
