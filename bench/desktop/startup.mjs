// Start-up time, idle memory and idle wake-ups of the real host under Xvfb.
//   node bench/desktop/startup.mjs [quon-binary ...]      (default build/host/quon)
// Each binary serves the page found beside it, as installed. With several
// binaries the runs alternate (A B, then B A, ...) so that drift of the
// machine falls on both alike, and a table of medians compares them.
//
// Per run, from spawning the process: the hook listener accepting on its port,
// the tray's menu published on the session bus, and the page's first command
// (development mode prints that moment). Once start-up has settled: PSS and
// USS of the host and of each WebKit process, in the everyday state (an agent
// connected, popup hidden) and with the setup card on screen; then context
// switches per second over an idle spell in the everyday state.
//
// The first round runs in a new desktop session and with new data
// directories; it pays for activating the desktop portal and for the first
// run, and is reported apart.
//
// PSS divides shared pages among every process that maps them, and the
// machine's CPU is shared, so the benchmark refuses to run beside another
// Quon, WebKit or Chromium. QUON_BENCH_FORCE=1 runs anyway, with a warning.
//
// Settings: RUNS (5), SETTLE_S (15: start to the memory reading), IDLE_S (10),
// MAPPINGS=N (print the N largest mappings of each process, last run),
// WEBKIT_*, JSC_*, GDK_GL, LIBGL_* and GALLIUM_* pass through to Quon, for experiments.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { connect, createServer } from "node:net";
import { loadavg, tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { commandOf, descendants, mappingsOf, memoryOf, rivals, roleOf, switchesBetween, threadSwitches } from "./proc.mjs";

const binaries = (process.argv.length > 2 ? process.argv.slice(2) : ["build/host/quon"]).map((b) => resolve(b));
const runs = Number(process.env.RUNS ?? 5);
const settleMs = Number(process.env.SETTLE_S ?? 15) * 1000;
const idleMs = Number(process.env.IDLE_S ?? 10) * 1000;
const mappingCount = Number(process.env.MAPPINGS ?? 0);
const passThrough = Object.fromEntries(Object.entries(process.env).filter(([k]) => /^(WEBKIT_|JSC_|GDK_GL$|LIBGL_|GALLIUM_)/.test(k)));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function refuseToShareTheMachine() {
  const others = rivals();
  if (others.length === 0) return;
  const list = others.map((p) => `${p.name} (${p.pid})`).join(", ");
  if (process.env.QUON_BENCH_FORCE !== "1") {
    console.error(`startup bench: other processes would distort the figures: ${list}.`);
    console.error("Stop them, or set QUON_BENCH_FORCE=1 to measure anyway.");
    process.exit(2);
  }
  const bar = "!".repeat(78);
  console.error(
    `${bar}\nQUON_BENCH_FORCE=1: measuring beside ${list}.\nPSS and times below are NOT comparable with a quiet machine.\n${bar}`,
  );
}

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => (port ? resolvePort(port) : reject(new Error("no port"))));
    });
  });
}

const canConnect = (port) =>
  new Promise((r) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      r(true);
    });
    socket.once("error", () => r(false));
  });

/** One display and one session bus for every run, as on a desktop, and a monitor of that bus. */
async function startSession() {
  const root = mkdtempSync(join(tmpdir(), "quon-bench-"));
  const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1440x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const display = await new Promise((r) => xvfb.stdout.once("data", (d) => r(`:${d.toString().trim()}`)));
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((r) => bus.stdout.once("data", (d) => r(d.toString().trim())));
  // Signals from the indicator's paths tell when the tray menu is published.
  const monitor = spawn("dbus-monitor", ["--address", address, "type='signal',path_namespace='/org/ayatana/NotificationItem'"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const traySignals = [];
  let partial = "";
  monitor.stdout.on("data", (chunk) => {
    const lines = (partial + chunk.toString()).split("\n");
    partial = lines.pop();
    for (const line of lines) {
      const m = line.match(/^signal time=(\d+\.\d+) .*path=\/org\/ayatana\/NotificationItem\//);
      if (m) traySignals.push(Math.round(Number(m[1]) * 1000));
    }
  });
  await sleep(200); // the monitor subscribes
  const baseEnv = {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: address,
    NO_AT_BRIDGE: "1",
    QUON_DEV: "",
    ...passThrough,
  };
  return {
    root,
    baseEnv,
    trayAfter: (since) => traySignals.find((t) => t >= since),
    stop() {
      monitor.kill();
      bus.kill();
      xvfb.kill();
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

/** A HOME for one binary in one state; "everyday" has an agent connected, so no setup card. */
function makeHome(session, label, state) {
  const home = mkdtempSync(join(session.root, `${label}-${state}-`));
  const dataDir = join(home, "data", "app.quon.Quon");
  if (state === "everyday") {
    const token = "bench0123456789abcdef0123456789ab";
    const hook = (s) => ({
      hooks: [
        {
          type: "command",
          command: `curl -s -m 1 -X POST "http://127.0.0.1:47821/agent/${s}?src=claude&tag=quon-games&k=${token}"`,
          timeout: 5,
        },
      ],
    });
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(join(dataDir, "hook_token"), token);
    mkdirSync(join(home, ".claude"), { recursive: true });
    writeFileSync(
      join(home, ".claude", "settings.json"),
      JSON.stringify({ hooks: { UserPromptSubmit: [hook("busy")], Stop: [hook("idle")] } }),
    );
  }
  return home;
}

async function once(session, binary, home, state) {
  const port = await freePort();
  const env = {
    ...session.baseEnv,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: home,
    QUON_PORT: String(port),
    // No system bus, so the LAN service can never reach a real avahi-daemon.
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(home, "no-system-bus")}`,
  };
  const started = Date.now();
  const quon = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  const exited = new Promise((r) => quon.once("exit", r));
  let stderr = "";
  quon.stderr.on("data", (d) => (stderr += d));

  let listenAt;
  const listening = (async () => {
    while (Date.now() - started < 20_000 && quon.exitCode === null) {
      if (await canConnect(port)) return (listenAt = Date.now());
      await sleep(2);
    }
  })();
  const firstCommand = async () => {
    for (;;) {
      const m = stderr.match(/quon: first command \S+ at (\d+) ms/);
      if (m) return Number(m[1]);
      if (Date.now() - started > 20_000 || quon.exitCode !== null) throw new Error(`no first command within 20 s:\n${stderr}`);
      await sleep(5);
    }
  };
  const firstCommandAt = await firstCommand();
  await listening;
  await sleep(Math.max(0, settleMs - (Date.now() - started)));

  const phases = [...stderr.matchAll(/quon: phase (\S+) at (\d+) ms/g)].map((m) => [m[1], Number(m[2]) - started]);
  const tree = descendants(quon.pid).map((pid) => ({ pid, role: roleOf(commandOf(pid)), ...memoryOf(pid) }));
  const ours = new Set(tree.map((p) => p.pid));
  const beside = rivals().filter((p) => !ours.has(p.pid));
  const cardShown = /quon: popup origin/.test(stderr);
  if (cardShown !== (state === "card")) console.warn(`warning: ${state} run ${cardShown ? "showed" : "did not show"} the card`);

  let wakeups = null;
  if (state === "everyday" && idleMs > 0) {
    const before = tree.map((p) => threadSwitches(p.pid));
    await sleep(idleMs);
    wakeups = tree.map((p, i) => {
      const perSecond = [...switchesBetween(before[i], threadSwitches(p.pid))].map(([name, n]) => [name, n / (idleMs / 1000)]);
      const total = perSecond.reduce((s, [, n]) => s + n, 0);
      return { role: p.role, total, main: perSecond.find(([name]) => name === "(main)")?.[1] ?? 0, threads: perSecond };
    });
  }
  const mappings = mappingCount > 0 ? tree.map((p) => ({ role: p.role, mappings: mappingsOf(p.pid) })) : null;

  quon.kill("SIGTERM");
  await exited;
  // Let its WebKit processes go before the next run.
  for (let i = 0; i < 60 && tree.slice(1).some((p) => commandOf(p.pid) !== "?"); i++) await sleep(50);

  return {
    listenMs: listenAt ? listenAt - started : NaN,
    trayMs: (session.trayAfter(started) ?? NaN) - started,
    firstCommandMs: firstCommandAt - started,
    phases,
    memory: tree,
    wakeups,
    mappings,
    beside,
  };
}

const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const mb = (kib) => (kib / 1024).toFixed(1);
const sumBy = (memory, role, key) => memory.filter((p) => role === "total" || p.role === role).reduce((s, p) => s + p[key], 0);

function describe(r) {
  const mem = ["host", "network", "web"].map(
    (role) => `${role} ${mb(sumBy(r.memory, role, "pss"))}/${mb(sumBy(r.memory, role, "uss"))}/${mb(sumBy(r.memory, role, "anon"))}`,
  );
  let text = r.beside.length ? `[NOT ALONE: ${r.beside.map((p) => p.name).join(", ")}] ` : "";
  text += `listen ${r.listenMs} ms, tray ${r.trayMs} ms, first command ${r.firstCommandMs} ms; PSS/USS/anon MB total ${mb(sumBy(r.memory, "total", "pss"))}/${mb(sumBy(r.memory, "total", "uss"))}/${mb(sumBy(r.memory, "total", "anon"))} (${mem.join(", ")})`;
  if (r.phases.length) text += `\n    phases: ${r.phases.map(([name, ms]) => `${name} ${ms}`).join(", ")}`;
  if (r.wakeups)
    text += `\n    switches/s: ${r.wakeups.map((w) => `${w.role} ${w.total.toFixed(1)}`).join(", ")}; host main thread ${r.wakeups[0].main.toFixed(1)}`;
  return text;
}

/** The rows of the summary: name and how to take it from one run. */
const rows = [
  ["spawn → hook listener accepting (ms)", "everyday", (r) => r.listenMs],
  ["spawn → tray menu published (ms)", "everyday", (r) => r.trayMs],
  ["spawn → page's first command (ms)", "everyday", (r) => r.firstCommandMs],
  ...["total", "host", "network", "web"].flatMap((role) => [
    [`everyday PSS ${role} (MB)`, "everyday", (r) => sumBy(r.memory, role, "pss") / 1024],
    [`everyday USS ${role} (MB)`, "everyday", (r) => sumBy(r.memory, role, "uss") / 1024],
    [`everyday anon ${role} (MB)`, "everyday", (r) => sumBy(r.memory, role, "anon") / 1024],
  ]),
  ...["total", "host", "network", "web"].flatMap((role) => [
    [`card PSS ${role} (MB)`, "card", (r) => sumBy(r.memory, role, "pss") / 1024],
    [`card USS ${role} (MB)`, "card", (r) => sumBy(r.memory, role, "uss") / 1024],
    [`card anon ${role} (MB)`, "card", (r) => sumBy(r.memory, role, "anon") / 1024],
  ]),
  ["idle switches/s, all processes", "everyday", (r) => r.wakeups?.reduce((s, w) => s + w.total, 0)],
  ...["host", "network", "web"].map((role) => [
    `idle switches/s, ${role}`,
    "everyday",
    (r) => r.wakeups?.find((w) => w.role === role)?.total,
  ]),
  ["idle switches/s, host main thread", "everyday", (r) => r.wakeups?.[0].main],
];

function printTable(results, labels) {
  const cell = (v) => (Number.isFinite(v) ? (Number.isInteger(v) ? String(v) : v.toFixed(1)) : "—");
  const header = ["median", ...labels];
  const body = rows.map(([name, state, pick]) => [name, ...labels.map((label) => cell(median(results[label][state].map(pick))))]);
  const widths = header.map((_, i) => Math.max(...[header, ...body].map((row) => row[i].length)));
  for (const row of [header, ...body]) console.log(row.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join("  "));
}

function printMappings(result, label) {
  for (const { role, mappings } of result.mappings ?? []) {
    const top = [...mappings].sort((a, b) => b[1].pss - a[1].pss).slice(0, mappingCount);
    console.log(`  ${label} ${role}: ${top.map(([name, m]) => `${name} ${mb(m.pss)}/${mb(m.uss)}`).join(", ")}`);
  }
}

function printThreads(result, label) {
  for (const w of result.wakeups ?? []) {
    const busy = w.threads.filter(([, n]) => n > 0).sort((a, b) => b[1] - a[1]);
    console.log(`  ${label} ${w.role} threads: ${busy.map(([name, n]) => `${name} ${n.toFixed(1)}`).join(", ") || "none"}`);
  }
}

refuseToShareTheMachine();
const labels = binaries.map((b, i) => (binaries.length > 1 ? `${String.fromCharCode(65 + i)}:${basename(dirname(dirname(b)))}` : "quon"));
binaries.forEach((b, i) => console.log(`${labels[i]} = ${b}`));
console.log(
  `load average at start: ${loadavg()
    .map((l) => l.toFixed(2))
    .join(" ")}; runs ${runs}, settle ${settleMs / 1000} s, idle ${idleMs / 1000} s`,
);
const session = await startSession();
try {
  const states = ["everyday", "card"];
  const homes = {};
  for (const label of labels) homes[label] = Object.fromEntries(states.map((s) => [s, makeHome(session, label.replace(/\W/g, "_"), s)]));
  console.log("first round (new session, new data directories):");
  for (const [i, binary] of binaries.entries())
    for (const state of states)
      console.log(`  ${labels[i]} ${state}: ${describe(await once(session, binary, homes[labels[i]][state], state))}`);

  const results = Object.fromEntries(labels.map((l) => [l, { everyday: [], card: [] }]));
  for (let run = 0; run < runs; run++) {
    const order = binaries.map((b, i) => i);
    if (run % 2) order.reverse();
    for (const i of order)
      for (const state of states) {
        const result = await once(session, binaries[i], homes[labels[i]][state], state);
        results[labels[i]][state].push(result);
        console.log(`run ${run + 1} ${labels[i]} ${state}: ${describe(result)}`);
        if (run === runs - 1) {
          if (state === "everyday") printThreads(result, labels[i]);
          printMappings(result, `${labels[i]} ${state}`);
        }
      }
  }
  console.log(
    `load average at end: ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  printTable(results, labels);
} finally {
  session.stop();
}
