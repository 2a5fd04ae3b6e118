import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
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

/** Starts the relay on a loopback port of its choosing, with a throwaway database. */
export async function startRelay(): Promise<RelayProcess> {
  const binary = relayBinary();
  if (!existsSync(binary)) {
    throw new Error(`relay binary not found at ${binary}: build it (cmake --build build --target quon-relay) or set QUON_RELAY_BIN`);
  }
  const dir = mkdtempSync(join(tmpdir(), "quon-relay-e2e-"));
  const child = spawn(binary, ["--listen", "127.0.0.1:0", "--db", join(dir, "relay.sqlite")], {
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
