// What /proc says about Quon's process tree: which processes are its own,
// their memory (PSS and USS), their context switches and their mappings.
import { readFileSync, readdirSync } from "node:fs";

export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

function cmdlineOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ");
  } catch {
    return "";
  }
}

function pids() {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number);
}

/** `pid` and every process below it. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of pids()) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(entry);
    } catch {
      // The process ended while the table was read.
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

/** host, network or web: the role of a process in Quon's tree (comm is cut to 15 characters). */
export function roleOf(name) {
  if (name.startsWith("WebKitWebProces")) return "web";
  if (name.startsWith("WebKitNetworkPr")) return "network";
  if (name === "quon") return "host";
  return name;
}

/**
 * Processes that would distort the figures: PSS shares library pages among
 * every process that maps them, and they compete for the CPU.
 */
export function rivals(ownPid = process.pid) {
  const found = [];
  for (const pid of pids()) {
    if (pid === ownPid) continue;
    const name = commandOf(pid);
    const isRival =
      name === "quon" ||
      name.startsWith("WebKitWebProces") ||
      name.startsWith("WebKitNetworkPr") ||
      /chrom(e|ium)|headless_shell/i.test(name) ||
      /\/(chromium|chrome|headless_shell)( |$)/.test(cmdlineOf(pid));
    if (isRival) found.push({ pid, name });
  }
  return found;
}

/**
 * Proportional and unique set size in KiB, and anonymous memory: the part
 * that no other process on the machine can make look smaller.
 */
export function memoryOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))?.[1] ?? 0);
    return { pss: field("Pss"), uss: field("Private_Clean") + field("Private_Dirty"), anon: field("Anonymous") };
  } catch {
    return { pss: 0, uss: 0, anon: 0 };
  }
}

function switchesOfTask(path) {
  try {
    const text = readFileSync(`${path}/status`, "utf8");
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))?.[1] ?? 0);
    return field("voluntary_ctxt_switches") + field("nonvoluntary_ctxt_switches");
  } catch {
    return 0;
  }
}

/** Context switches so far of each thread: tid → { name, switches }. */
export function threadSwitches(pid) {
  const threads = new Map();
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      const name = tid === String(pid) ? "(main)" : commandOf(`${pid}/task/${tid}`);
      threads.set(tid, { name, switches: switchesOfTask(`/proc/${pid}/task/${tid}`) });
    }
  } catch {
    // gone
  }
  return threads;
}

/**
 * Switches per thread name between two readings of `threadSwitches`. A thread
 * that ended meanwhile is left out; one that started counts from zero.
 */
export function switchesBetween(before, after) {
  const byName = new Map();
  for (const [tid, { name, switches }] of after) {
    const delta = switches - (before.get(tid)?.switches ?? 0);
    byName.set(name, (byName.get(name) ?? 0) + delta);
  }
  return byName;
}

/**
 * PSS and USS in KiB by mapping: each file by its base name, anonymous memory
 * as "[anon]", and the kernel's own names ("[heap]", "[stack]") as they are.
 */
export function mappingsOf(pid) {
  const totals = new Map();
  let current = null;
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return totals;
  }
  for (const line of text.split("\n")) {
    const header = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/);
    if (header) {
      const path = header[1].trim();
      const name = path === "" ? "[anon]" : path.startsWith("[") ? path.replace(/:.*\]$/, "]") : path.split("/").pop();
      if (!totals.has(name)) totals.set(name, { pss: 0, uss: 0 });
      current = totals.get(name);
      continue;
    }
    const field = line.match(/^(Pss|Private_Clean|Private_Dirty):\s+(\d+)/);
    if (field && current) {
      if (field[1] === "Pss") current.pss += Number(field[2]);
      else current.uss += Number(field[2]);
    }
  }
  return totals;
}
