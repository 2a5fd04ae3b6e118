// The host ends in order however it is asked to: "Quit Quon", SIGTERM or
// SIGINT all exit with status 0, even with a hook client connected and silent,
// and leave no WebKit helper process behind.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readdirSync, readFileSync } from "node:fs";
import { connect, type Socket } from "node:net";
import {
  busNameOf,
  clickTray,
  connectAgent,
  freePort,
  startQuon,
  startSession,
  trayItems,
  waitFor,
  type Quon,
  type Session,
} from "./harness";

let session: Session;
let quon: Quon | undefined;
const sockets: Socket[] = [];

beforeEach(async () => {
  session = await startSession();
});

afterEach(async () => {
  for (const socket of sockets.splice(0)) socket.destroy();
  await quon?.stop();
  await session.stop();
});

/** Pid, parent pid and state of every process, from /proc. */
function processTable(): { pid: number; ppid: number; state: string; name: string }[] {
  const table = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const [state, ppid] = stat.slice(close + 2).split(" ");
      table.push({ pid: Number(entry), ppid: Number(ppid), state, name: stat.slice(stat.indexOf("(") + 1, close) });
    } catch {
      // ended meanwhile
    }
  }
  return table;
}

function descendantsOf(pid: number): { pid: number; name: string }[] {
  const table = processTable().filter((p) => p.state !== "Z");
  const found: { pid: number; name: string }[] = [];
  const parents = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of table) {
      if (parents.has(p.ppid) && !parents.has(p.pid)) {
        parents.add(p.pid);
        found.push(p);
        grew = true;
      }
    }
  }
  return found;
}

function stillRunning(pids: number[]): number[] {
  const alive = new Set(
    processTable()
      .filter((p) => p.state !== "Z")
      .map((p) => p.pid),
  );
  return pids.filter((pid) => alive.has(pid));
}

function hookReport(port: number): Promise<void> {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1", () =>
      socket.end(`POST /agent/busy?src=claude&tag=quon-games&k=${token} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`),
    );
    socket.on("error", () => resolve());
    socket.on("close", () => resolve());
    socket.resume();
  });
}

let token = "";

/** Starts Quon and waits until its tray, page and hook listener all work. */
async function runningQuon(): Promise<{ quon: Quon; bus: string; port: number; helpers: number[] }> {
  token = connectAgent(session);
  const port = await freePort();
  const started = startQuon(session, { dev: true, port });
  quon = started;
  const bus = await waitFor("the tray menu", async () => {
    const name = await busNameOf(session, started.process.pid!);
    if (!name) return undefined;
    return (await trayItems(session, name).catch(() => [])).length > 0 ? name : undefined;
  });
  await waitFor("a hook report to reach the page", async () => {
    await hookReport(port);
    return started.stderr.some((line) => line.includes("quon: hook agent busy|claude"));
  });
  const helpers = await waitFor("WebKit's helper processes", () => {
    const found = descendantsOf(started.process.pid!).filter((p) => p.name.startsWith("WebKit"));
    return found.length >= 2 ? found.map((p) => p.pid) : undefined;
  });
  return { quon: started, bus, port, helpers };
}

/** A hook client that connects and never sends: it must not hold up the exit. */
function silentClient(port: number): Promise<Socket> {
  return new Promise((resolve, reject) => {
    const socket = connect(port, "127.0.0.1", () => resolve(socket));
    socket.on("error", reject);
    sockets.push(socket);
  });
}

const ways: [string, (q: Quon, bus: string) => Promise<void>][] = [
  ["Quit Quon from the tray", (_q, bus) => clickTray(session, bus, "Quit Quon")],
  ["SIGTERM", async (q) => void q.process.kill("SIGTERM")],
  ["SIGINT", async (q) => void q.process.kill("SIGINT")],
];

describe("host shutdown", () => {
  it.each(ways)("%s exits 0 and leaves nothing running", async (_name, ask) => {
    const { quon: running, bus, port, helpers } = await runningQuon();
    await silentClient(port);

    await ask(running, bus);

    expect(await running.exited).toBe(0);
    expect(running.process.signalCode).toBeNull();
    await waitFor("WebKit's helpers to end", () => stillRunning(helpers).length === 0, 10_000);
    expect(running.stderr.filter((line) => /error|runtime|sanitizer/i.test(line))).toEqual([]);
  });
});
