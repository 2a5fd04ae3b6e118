// Start-up time and idle memory of the real host under Xvfb, median of 5 runs.
//   node bench/desktop/startup.mjs [path/to/quon]
// Start-up: from spawning the process to the page's first command (the host
// prints that moment in development mode). Memory: proportional set size of
// the host and every WebKit process it spawned, once start-up has settled (15 s after start).
// All runs share one display and session bus, as on a desktop. The first run
// in a new session also pays for D-Bus activating the desktop portal; it is
// reported apart as the cold run.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const binary = resolve(process.argv[2] ?? "build/host/quon");
const runs = Number(process.env.RUNS ?? 5);
// WebKit and JavaScriptCore switches pass through, for experiments.
const passThrough = Object.fromEntries(Object.entries(process.env).filter(([k]) => /^(WEBKIT_|JSC_)/.test(k)));

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // The process ended while the table was read.
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function pssKiB(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+)/m)[1]);
  } catch {
    return 0;
  }
}

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

async function startSession() {
  const home = mkdtempSync(join(tmpdir(), "quon-bench-"));
  const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1440x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const display = await new Promise((r) => xvfb.stdout.once("data", (d) => r(`:${d.toString().trim()}`)));
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((r) => bus.stdout.once("data", (d) => r(d.toString().trim())));
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: home,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: address,
    NO_AT_BRIDGE: "1",
    QUON_DEV: "",
    QUON_PORT: "0",
    // No system bus, so the LAN service can never reach a real avahi-daemon.
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(home, "no-system-bus")}`,
    ...passThrough,
  };
  return {
    env,
    stop() {
      bus.kill();
      xvfb.kill();
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

async function once(env) {
  const started = Date.now();
  const quon = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  const firstCommandAt = await new Promise((resolveAt, reject) => {
    let text = "";
    quon.stderr.on("data", (d) => {
      text += d;
      const m = text.match(/quon: first command \S+ at (\d+) ms/);
      if (m) resolveAt(Number(m[1]));
    });
    setTimeout(() => reject(new Error("no first command within 20 s")), 20_000);
  });
  await new Promise((r) => setTimeout(r, 15_000));
  const processes = descendants(quon.pid).map((pid) => ({ pid, name: commandOf(pid), pss: pssKiB(pid) }));
  quon.kill("SIGTERM");
  await new Promise((r) => quon.once("exit", r));
  await new Promise((r) => setTimeout(r, 500)); // let its WebKit processes go
  return { startupMs: firstCommandAt - started, processes };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const session = await startSession();
const describe = (result) =>
  `first command after ${result.startupMs} ms; PSS ${(result.processes.reduce((sum, p) => sum + p.pss, 0) / 1024).toFixed(1)} MB (` +
  result.processes.map((p) => `${p.name} ${(p.pss / 1024).toFixed(1)}`).join(", ") +
  ")";
try {
  console.log(`cold run (new session): ${describe(await once(session.env))}`);
  const results = [];
  for (let i = 0; i < runs; i++) {
    const result = await once(session.env);
    results.push(result);
    console.log(`run ${i + 1}: ${describe(result)}`);
  }
  console.log(`median start-up to first command: ${median(results.map((r) => r.startupMs))} ms`);
  console.log(
    `median idle PSS, host + WebKit processes: ${(median(results.map((r) => r.processes.reduce((s, p) => s + p.pss, 0))) / 1024).toFixed(1)} MB`,
  );
} finally {
  session.stop();
}
