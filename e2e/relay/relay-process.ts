import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createConnection, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const STARTUP_TIMEOUT_MS = 10_000;
const EXIT_TIMEOUT_MS = 5_000;

export interface RelayProcess {
  /** "ws://127.0.0.1:PORT/ws" */
  socketUrl: string;
  stop(): Promise<void>;
}

/** The relay binary under test: $QUON_RELAY_BIN, else the CMake build's. */
export function relayBinary(): string {
  const fromEnv = process.env.QUON_RELAY_BIN;
  if (fromEnv) return resolve(fromEnv);
  return fileURLToPath(new URL("../../build/relay/quon-relay", import.meta.url));
}

/** Starts the relay on a loopback port of its choosing, with a throwaway database and `extraArgs`. */
export async function startRelay(extraArgs: string[] = []): Promise<RelayProcess> {
  const binary = relayBinary();
  if (!existsSync(binary)) {
    throw new Error(`relay binary not found at ${binary}: build it (cmake --build build --target quon-relay) or set QUON_RELAY_BIN`);
  }
  const dir = mkdtempSync(join(tmpdir(), "quon-relay-e2e-"));
  const child = spawn(binary, ["--listen", "127.0.0.1:0", "--db", join(dir, "relay.sqlite"), ...extraArgs], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  const stop = async () => {
    await terminate(child);
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const port = await listeningPort(child);
    return { socketUrl: `ws://127.0.0.1:${port}/ws`, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Reads the relay's log until it names the port it bound. */
function listeningPort(child: ChildProcess): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const log: string[] = [];
    const lines = createInterface({ input: child.stderr! });
    const timer = setTimeout(() => fail(`no "listening on" line within ${STARTUP_TIMEOUT_MS} ms`), STARTUP_TIMEOUT_MS);
    function fail(reason: string) {
      clearTimeout(timer);
      lines.close();
      reject(new Error(`relay did not start: ${reason}\n${log.join("\n")}`));
    }
    lines.on("line", (line) => {
      log.push(line);
      const match = /listening on 127\.0\.0\.1:(\d+)/.exec(line);
      if (!match) return;
      clearTimeout(timer);
      // Keep draining the log so the relay never blocks on a full pipe.
      resolvePort(Number(match[1]));
    });
    child.once("error", (error) => fail(error.message));
    child.once("exit", (code, signal) => fail(`exited with ${signal ?? code}`));
  });
}

async function terminate(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), EXIT_TIMEOUT_MS);
  await exited;
  clearTimeout(timer);
}

export interface RedisProcess {
  /** "redis://127.0.0.1:PORT" */
  url: string;
  stop(): Promise<void>;
}

/** Whether redis-server is installed (the tests across relay nodes need it). */
export function hasRedisServer(): boolean {
  return spawnSync("redis-server", ["--version"], { stdio: "ignore" }).status === 0;
}

/** A private redis-server on a free loopback port, without persistence. */
export async function startRedis(): Promise<RedisProcess> {
  const port = await freePort();
  const child = spawn(
    "redis-server",
    ["--port", String(port), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no", "--loglevel", "warning"],
    { stdio: "ignore", cwd: tmpdir() },
  );
  const stop = () => terminate(child);
  const deadline = Date.now() + STARTUP_TIMEOUT_MS;
  while (!(await accepts(port))) {
    if (Date.now() > deadline || child.exitCode !== null) {
      await stop();
      throw new Error(`redis-server did not start on port ${port}`);
    }
    await new Promise((done) => setTimeout(done, 20));
  }
  return { url: `redis://127.0.0.1:${port}`, stop };
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolvePort(typeof address === "object" && address ? address.port : 0));
    });
  });
}

function accepts(port: number): Promise<boolean> {
  return new Promise((answer) => {
    const socket = createConnection({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      answer(true);
    });
    socket.once("error", () => answer(false));
  });
}
