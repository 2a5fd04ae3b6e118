// Agent hooks through the real host: the start-up refresh of the settings
// files, and the installer's own curl command reaching the hook listener.
// Quon runs in a network namespace of its own, so the hooks' fixed port
// 47821 is free whatever else runs on this machine.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { mkdirSync, readFileSync, statSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { quonBinary, startSession, waitFor, type Session } from "./harness";

const run = promisify(execFile);
const token = "e2e-current-token-0123456789abcdef";
const quonCommand = (agent: string, state: string, k: string) =>
  `curl -s -m 1 -X POST "http://127.0.0.1:47821/agent/${state}?src=${agent}&tag=quon-games&k=${k}" >/dev/null 2>&1 || true`;
const quonGroup = (agent: string, state: string, k: string, timeout = 5) => ({
  hooks: [{ type: "command", command: quonCommand(agent, state, k), timeout }],
});
const userGroup = { matcher: "Bash", hooks: [{ type: "command", command: "notify-send 'agent done'" }] };

interface IsolatedQuon {
  process: ChildProcess;
  stderr: string[];
  /** Runs a shell command inside Quon's network namespace. */
  shell(command: string): Promise<void>;
  stop(): Promise<void>;
}

function startIsolatedQuon(session: Session): IsolatedQuon {
  const child = spawn("unshare", ["-n", "--", "sh", "-c", 'ip link set lo up && exec "$0"', quonBinary], {
    env: { ...session.env, QUON_DEV: "" },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const stderr: string[] = [];
  let partial = "";
  child.stderr!.on("data", (chunk: Buffer) => {
    const lines = (partial + chunk.toString()).split("\n");
    partial = lines.pop() ?? "";
    stderr.push(...lines);
  });
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  return {
    process: child,
    stderr,
    async shell(command) {
      await run("nsenter", ["-t", String(child.pid), "-n", "--", "sh", "-c", command], { env: session.env });
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      await exited;
    },
  };
}

describe("agent hooks on the desktop", () => {
  let session: Session;
  let quon: IsolatedQuon;
  let claudeFile: string, codexFile: string;
  const claudeText = JSON.stringify(
    { model: "opus", hooks: { UserPromptSubmit: [quonGroup("claude", "busy", token)], Stop: [userGroup] } },
    null,
    2,
  );
  const codexUser = { approval: "on-request", hooks: { Stop: [userGroup], Notify: [userGroup] }, last: [1, 2] };
  const codexText = JSON.stringify(
    {
      ...codexUser,
      hooks: {
        UserPromptSubmit: [quonGroup("codex", "busy", "OLD-TOKEN-0123456789")],
        Stop: [userGroup, quonGroup("codex", "idle", "OLD-TOKEN-0123456789")],
        Notify: [userGroup],
      },
    },
    null,
    2,
  );
  let claudeMtime: number;

  beforeAll(async () => {
    session = await startSession();
    mkdirSync(session.dataDir, { recursive: true });
    writeFileSync(join(session.dataDir, "hook_token"), token);
    claudeFile = join(session.home, ".claude", "settings.json");
    codexFile = join(session.home, ".codex", "hooks.json");
    mkdirSync(join(session.home, ".claude"));
    mkdirSync(join(session.home, ".codex"));
    // Claude is refreshed first, so once Codex's file changes Claude's was judged.
    writeFileSync(claudeFile, claudeText);
    writeFileSync(codexFile, codexText);
    claudeMtime = statSync(claudeFile).mtimeMs;
    quon = startIsolatedQuon(session);
  });

  afterAll(async () => {
    await quon?.stop();
    await session?.stop();
  });

  const refreshed = () =>
    waitFor("the refreshed Codex hooks", () => (readFileSync(codexFile, "utf8").includes(token) ? true : undefined), 60_000);

  it("rewrites hooks on an old token, leaves everything else byte for byte, and skips a current file", async () => {
    await refreshed();

    expect(readFileSync(codexFile, "utf8")).toBe(
      JSON.stringify(
        {
          approval: "on-request",
          hooks: {
            UserPromptSubmit: [quonGroup("codex", "busy", token)],
            Stop: [userGroup, quonGroup("codex", "idle", token)],
            Notify: [userGroup],
            Interrupt: [quonGroup("codex", "idle", token, 3)],
          },
          last: [1, 2],
        },
        null,
        2,
      ),
    );
    expect(readFileSync(`${codexFile}.quon-backup`, "utf8")).toBe(codexText);

    expect(readFileSync(claudeFile, "utf8")).toBe(claudeText);
    expect(statSync(claudeFile).mtimeMs).toBe(claudeMtime);
    expect(existsSync(`${claudeFile}.quon-backup`)).toBe(false);
  });

  it("the installer's curl command, run by a shell, becomes an agent event", async () => {
    await refreshed();
    const written = JSON.parse(readFileSync(codexFile, "utf8"));
    const busy: string = written.hooks.UserPromptSubmit[0].hooks[0].command;
    const idle: string = written.hooks.Interrupt[0].hooks[0].command;

    await quon.shell(busy);
    await waitFor("the busy report", () => quon.stderr.includes("quon: hook agent busy|codex") || undefined);
    await quon.shell(idle);
    await waitFor("the idle report", () => quon.stderr.includes("quon: hook agent idle|codex") || undefined);

    await quon.shell(quonCommand("codex", "busy", "not-the-token-0123456789abcdef"));
    await quon.shell(busy.replace("src=codex", "src=claude"));
    await waitFor("the second busy report", () => quon.stderr.includes("quon: hook agent busy|claude") || undefined);
    expect(quon.stderr.filter((line) => line.startsWith("quon: hook "))).toEqual([
      "quon: hook agent busy|codex",
      "quon: hook agent idle|codex",
      "quon: hook agent busy|claude",
    ]);
  });
});
