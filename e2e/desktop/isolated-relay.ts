// A network namespace of its own for Quon and the relay, so the relay can
// listen on the port the page was built for (127.0.0.1:8787) whatever else
// runs on this machine. The test reaches the relay through a Unix socket that
// a small forwarder inside the namespace serves.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { createInterface } from "node:readline";
import { relayBinary } from "../relay/relay-process";
import { waitFor } from "./harness";

const run = promisify(execFile);

/** The relay origin baked into the page by the default build. */
export const pageRelayPort = 8787;

export interface IsolatedRelay {
  /** Runs a program inside the namespace. */
  spawnInside(program: string, args: string[], options: { env?: NodeJS.ProcessEnv }): ChildProcess;
  /** Runs a shell command inside the namespace and answers its output. */
  shell(command: string): Promise<string>;
  /** "ws+unix://…:/ws", for the `ws` client outside the namespace. */
  socketUrl: string;
  /** The relay's SQLite file. */
  db: string;
  sql(query: string): Promise<string>;
  stop(): Promise<void>;
}

const forwarder = `
const net = require("node:net");
const [path, port] = process.argv.slice(1);
net.createServer((a) => {
  const b = net.connect(Number(port), "127.0.0.1");
  a.pipe(b).pipe(a);
  a.on("error", () => b.destroy());
  b.on("error", () => a.destroy());
}).listen(path, () => console.log("ready"));
`;

function firstLine(child: ChildProcess, stream: "stdout" | "stderr", pattern: RegExp, what: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child[stream]! });
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), 10_000);
    lines.on("line", (line) => {
      if (!pattern.test(line)) return;
      clearTimeout(timer);
      resolve();
    });
    child.once("exit", (code) => reject(new Error(`${what} exited with ${code}`)));
  });
}

export async function startIsolatedRelay(): Promise<IsolatedRelay> {
  const dir = mkdtempSync(join(tmpdir(), "quon-netns-"));
  const children: ChildProcess[] = [];
  const holder = spawn("unshare", ["-n", "--", "sh", "-c", "ip link set lo up && echo ready && exec sleep infinity"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  children.push(holder);
  const stop = async () => {
    for (const child of children.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    await firstLine(holder, "stdout", /ready/, "namespace");
    const inside = ["-t", String(holder.pid), "-n", "--"];
    const spawnInside = (program: string, args: string[], options: { env?: NodeJS.ProcessEnv } = {}) => {
      const child = spawn("nsenter", [...inside, program, ...args], { env: options.env ?? process.env, stdio: ["ignore", "pipe", "pipe"] });
      children.push(child);
      return child;
    };
    const db = join(dir, "relay.sqlite");
    const relay = spawnInside(relayBinary(), ["--listen", `127.0.0.1:${pageRelayPort}`, "--db", db]);
    await firstLine(relay, "stderr", /listening on/, "relay");
    relay.stderr!.resume();
    const sock = join(dir, "relay.sock");
    const proxy = spawnInside(process.execPath, ["-e", forwarder, sock, String(pageRelayPort)]);
    await firstLine(proxy, "stdout", /ready/, "forwarder");
    return {
      spawnInside,
      async shell(command) {
        return (await run("nsenter", [...inside, "sh", "-c", command])).stdout;
      },
      socketUrl: `ws+unix://${sock}:/ws`,
      db,
      sql: async (query) => (await run("sqlite3", [db, query])).stdout.trim(),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Waits until the relay has a row count of `count` for the query. */
export async function waitForRows(relay: IsolatedRelay, query: string, count: number): Promise<string> {
  return waitFor(`${count} rows for ${query}`, async () => {
    const rows = await relay.sql(query).catch(() => "");
    const lines = rows ? rows.split("\n") : [];
    return lines.length === count ? rows : undefined;
  });
}
