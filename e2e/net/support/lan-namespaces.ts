// Two real LAN services, each in its own network namespace with its own
// avahi-daemon, driven through the host's lan_* commands by page code in this
// process. Nothing touches the machine's own network namespace: mDNS and TCP
// stay on the veth pair between the two namespaces.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { StdioHost } from "./stdio-host";

const TIME_LIMIT_S = 600;

/** The checkout this file is in, found upwards, so that a bundled copy of it (the benchmark) finds it too. */
function checkout(): string {
  for (let dir = dirname(fileURLToPath(import.meta.url)); dir !== dirname(dir); dir = dirname(dir)) {
    if (existsSync(join(dir, "host/lan/tests/netns_env.sh"))) return dir;
  }
  throw new Error("cannot find the checkout's host/lan/tests");
}

const HELPERS = join(checkout(), "host/lan/tests/");

/** The LAN program under test: $QUON_LAN_STDIO_HOST, else the CMake build's. */
function stdioHostBinary(): string {
  return process.env.QUON_LAN_STDIO_HOST ?? join(checkout(), "build/host/lan/tests/lan_stdio_host");
}

/** Why the namespaces cannot be made here, or null when they can. */
export function namespacesUnavailable(): string | null {
  const probe = spawnSync("bash", ["-c", `. "${HELPERS}netns_env.sh" && netns_require`], { encoding: "utf8" });
  if (probe.status !== 0) return probe.stdout.trim() || "network namespaces are unavailable";
  if (!existsSync(stdioHostBinary())) return `${stdioHostBinary()} is not built (cmake --build build --target lan_stdio_host)`;
  return null;
}

export interface LanPair {
  a: StdioHost;
  b: StdioHost;
  stop(): Promise<void>;
}

/** Starts both namespaces and one LAN program in each; `stop` ends them all. */
export async function startLanPair(): Promise<LanPair> {
  const work = mkdtempSync(join(tmpdir(), "quon-lan-e2e-"));
  const pair = spawn("bash", [`${HELPERS}netns_pair.sh`], { stdio: ["pipe", "pipe", "inherit"] });
  const children: ChildProcess[] = [pair];
  const stop = async () => {
    for (const host of hosts) await host.stop();
    pair.stdin!.end();
    await exited(pair);
    rmSync(work, { recursive: true, force: true });
  };
  const hosts: StdioHost[] = [];
  try {
    const [nsA, nsB, vethA, vethB] = await readyLine(pair);
    for (const [ns, name, veth] of [
      [nsA, "quon-a", vethA],
      [nsB, "quon-b", vethB],
    ]) {
      const fifo = join(work, `${name}.commands`);
      spawnSync("mkfifo", [fifo]);
      const child = spawn(
        "timeout",
        [
          "--kill-after=5",
          String(TIME_LIMIT_S),
          "ip",
          "netns",
          "exec",
          ns,
          "unshare",
          "--mount",
          "--propagation",
          "private",
          "bash",
          `${HELPERS}netns_node.sh`,
          name,
          veth,
          work,
          stdioHostBinary(),
          fifo,
        ],
        { stdio: ["ignore", "pipe", "inherit"] },
      );
      children.push(child);
      hosts.push(new StdioHost(child, fifo));
    }
    return { a: hosts[0], b: hosts[1], stop };
  } catch (error) {
    for (const child of children) child.kill();
    await stop();
    throw error;
  }
}

function readyLine(pair: ChildProcess): Promise<string[]> {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: pair.stdout! });
    lines.on("line", (line) => {
      const words = line.split(" ");
      if (words[0] === "ready") resolve(words.slice(1));
      else reject(new Error(`namespaces not made: ${line}`));
    });
    pair.once("exit", (code) => reject(new Error(`netns_pair.sh exited with ${code}`)));
  });
}

function exited(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => child.once("exit", () => resolve()));
}
