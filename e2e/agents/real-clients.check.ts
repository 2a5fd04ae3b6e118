// Quon's hooks with the real Claude Code and Codex from npm, each against a
// fake model API, and the real Quon writing their settings. The whole run
// sits in a private network namespace (scripts/test-agents), so Quon's
// listener has its default port and nothing leaves loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { popupWindow, startQuon, startSession, waitFor, type Quon, type Session } from "../desktop/harness";
import { claudeEnv, clients, codexEnv, prepareClaudeHome, prepareCodexHome, runCli, Terminal } from "./clients";
import { failMarker, fakeAnthropic, fakeOpenAI, replyText, slowMarker, type FakeModel } from "./fake-models";

const oldToken = "0ld0ld0ld0ld0ld0ld0ld0ld0ld0ld00";
const firstToken = "f1r5tf1r5tf1r5tf1r5tf1r5tf1r5t00";
const secondToken = "5ec0nd5ec0nd5ec0nd5ec0nd5ec0nd00";

const execFileAsync = promisify(execFile);

// Claude Code's start-up screen: its prompt, or a dialog about the settings file.
const settingsProblem = /Settings (Warning|Error)/;
const claudePrompt = /for shortcuts|shift\+tab to cycle|Settings (Warning|Error)/;

const quonHook = (agent: string, state: string, k: string, timeout = 5) => ({
  type: "command",
  command: `curl -s -m 1 -X POST "http://127.0.0.1:47821/agent/${state}?src=${agent}&tag=quon-games&k=${k}" >/dev/null 2>&1 || true`,
  timeout,
});

describe("Quon's hooks in the real agent CLIs", () => {
  let session: Session;
  let anthropic: FakeModel;
  let openai: FakeModel;
  let quon: Quon | undefined;
  let claudeFile: string, codexFile: string, userLog: string;

  const userHook = (name: string) => ({ type: "command", command: `echo ${name} >> '${userLog}'` });
  const userRuns = () => (existsSync(userLog) ? readFileSync(userLog, "utf8").split("\n").filter(Boolean) : []);

  /** Quon on the given token, finding the given Claude Code on PATH; waits until both files carry the token. */
  async function restartQuon(token: string, claudeBin: string): Promise<void> {
    await stopQuon();
    writeFileSync(join(session.dataDir, "hook_token"), token);
    quon = startQuon(session, { dev: true, env: { PATH: `${claudeBin}:${session.env.PATH}` } });
    await waitFor(
      "the refreshed settings files",
      () => [claudeFile, codexFile].every((file) => readFileSync(file, "utf8").includes(`k=${token}`)) || undefined,
      60_000,
    );
  }

  /** Stops Quon and waits for its WebKit helpers, which hold the page's storage, to go too. */
  async function stopQuon(): Promise<void> {
    if (!quon) return;
    const pid = quon.process.pid;
    const helpers = pid ? (await execFileAsync("pgrep", ["-P", String(pid)]).catch(() => ({ stdout: "" }))).stdout : "";
    await quon.stop();
    for (const helper of helpers.split("\n").filter(Boolean)) {
      await waitFor("Quon's helper processes to end", () => !existsSync(`/proc/${helper}`) || undefined, 10_000).catch(() => undefined);
    }
  }

  const reports = () => quon!.stderr.filter((line) => line.startsWith("quon: hook agent "));
  /** Runs `turn` and waits for the reports it should cause, in order, after those already seen. */
  async function expectReports(expected: string[], turn: () => Promise<unknown>): Promise<void> {
    const before = reports().length;
    await turn();
    const wanted = expected.map((report) => `quon: hook agent ${report}`);
    await waitFor(`the reports ${expected.join(", ")}`, () => reports().length >= before + expected.length || undefined);
    expect(reports().slice(before)).toEqual(wanted);
  }

  beforeAll(async () => {
    [anthropic, openai] = await Promise.all([fakeAnthropic(), fakeOpenAI()]);
    session = await startSession();
    mkdirSync(session.dataDir, { recursive: true });
    claudeFile = join(session.home, ".claude", "settings.json");
    codexFile = join(session.home, ".codex", "hooks.json");
    userLog = join(session.home, "user-hooks.log");
    prepareClaudeHome(session);
    prepareCodexHome(session, openai.url);
    mkdirSync(join(session.home, ".claude"), { recursive: true });

    // The user's own settings, connected to Quon on an old token.
    writeFileSync(
      claudeFile,
      JSON.stringify(
        {
          permissions: { allow: ["Bash(npm run test:*)"], deny: ["Read(./.env)"] },
          env: { CLAUDE_CODE_ENABLE_TELEMETRY: "0" },
          model: "opus",
          hooks: {
            PreToolUse: [{ matcher: "Bash", hooks: [userHook("claude-pre-bash")] }],
            UserPromptSubmit: [{ hooks: [quonHook("claude", "busy", oldToken)] }],
            Stop: [{ hooks: [quonHook("claude", "idle", oldToken)] }, { matcher: "", hooks: [userHook("claude-stop")] }],
          },
        },
        null,
        2,
      ),
    );
    writeFileSync(
      codexFile,
      JSON.stringify(
        {
          hooks: {
            UserPromptSubmit: [{ hooks: [quonHook("codex", "busy", oldToken)] }],
            Stop: [
              { hooks: [userHook("codex-stop-before")] },
              { hooks: [quonHook("codex", "idle", oldToken)] },
              { hooks: [userHook("codex-stop-after")] },
            ],
            Interrupt: [{ hooks: [quonHook("codex", "idle", oldToken)] }],
          },
        },
        null,
        2,
      ),
    );
    await restartQuon(firstToken, clients.claude());
  });

  // Quon's own output, shown when a check fails.
  beforeEach(({ onTestFailed }) => {
    onTestFailed(() => {
      const tail = (lines: string[] | undefined) => (lines ?? []).slice(-40);
      const ended = `quon exit code ${quon?.process.exitCode}, signal ${quon?.process.signalCode}`;
      console.log([ended, "quon stderr:", ...tail(quon?.stderr), "quon stdout:", ...tail(quon?.stdout)].join("\n"));
    });
  });

  afterAll(async () => {
    await stopQuon();
    await session?.stop();
    await anthropic?.close();
    await openai?.close();
  });

  describe("Claude Code", () => {
    it("accepts the refreshed file without a word, and reports busy and idle for a normal turn", async () => {
      const hooks = JSON.parse(readFileSync(claudeFile, "utf8")).hooks;
      expect(Object.keys(hooks)).toEqual(["PreToolUse", "UserPromptSubmit", "Stop", "StopFailure", "Interrupt"]);
      expect(hooks.Stop[1]).toEqual({ matcher: "", hooks: [userHook("claude-stop")] });

      let turn: Awaited<ReturnType<typeof runCli>> | undefined;
      await expectReports(["busy|claude", "idle|claude"], async () => {
        turn = await runCli(session, clients.claude(), ["claude", "-p", "hello"], claudeEnv(anthropic.url));
      });
      expect(turn).toEqual({ code: 0, stdout: `${replyText}\n`, stderr: "" });
      expect(userRuns()).toContain("claude-stop");
    });

    it("reports idle, in an interactive session, when a turn ends in an API error and when the user presses Esc", async () => {
      const terminal = new Terminal(session, "claude");
      try {
        await terminal.start(clients.claude(), "claude", claudeEnv(anthropic.url));
        const screen = await terminal.waitForScreen("Claude Code's prompt", claudePrompt);
        expect(screen).not.toMatch(settingsProblem);

        await expectReports(["busy|claude", "idle|claude"], async () => {
          await terminal.type(`${failMarker} now`);
          await terminal.keys("Enter");
          await terminal.waitForScreen("the API error", /API Error/);
        });

        await expectReports(["busy|claude"], async () => {
          await terminal.type(`${slowMarker} tell me a long story`);
          await terminal.keys("Enter");
        });
        await new Promise((resolve) => setTimeout(resolve, 1000));
        await expectReports(["idle|claude"], () => terminal.keys("Escape"));
      } finally {
        await terminal.stop();
      }
    });

    it("leaves out the events an older Claude Code does not know, which then starts without a warning", async () => {
      await stopQuon();
      quon = startQuon(session, { dev: true, env: { PATH: `${clients.oldClaude()}:${session.env.PATH}` } });
      await waitFor("the file without Interrupt", () => !readFileSync(claudeFile, "utf8").includes('"Interrupt"') || undefined, 60_000);
      expect(Object.keys(JSON.parse(readFileSync(claudeFile, "utf8")).hooks)).toEqual([
        "PreToolUse",
        "UserPromptSubmit",
        "Stop",
        "StopFailure",
      ]);

      const terminal = new Terminal(session, "old-claude");
      try {
        await terminal.start(clients.oldClaude(), "claude", claudeEnv(anthropic.url));
        const screen = await terminal.waitForScreen("the older Claude Code's prompt", claudePrompt);
        expect(screen).not.toMatch(settingsProblem);
      } finally {
        await terminal.stop();
      }
      await expectReports(["busy|claude", "idle|claude"], async () => {
        const turn = await runCli(session, clients.oldClaude(), ["claude", "-p", "hello"], claudeEnv(anthropic.url));
        expect(turn).toEqual({ code: 0, stdout: `${replyText}\n`, stderr: "" });
      });
    });
  });

  describe("Codex", () => {
    const exec = (...flags: string[]) =>
      runCli(session, clients.codex(), ["codex", "exec", "--skip-git-repo-check", ...flags, "hello"], codexEnv);

    it("runs Quon's hooks once the user trusts them, with no clamping warning", async () => {
      const hooks = JSON.parse(readFileSync(codexFile, "utf8")).hooks;
      expect(hooks.Stop.map((group: { hooks: { command: string }[] }) => group.hooks[0].command)).toEqual([
        userHook("codex-stop-before").command,
        quonHook("codex", "idle", firstToken).command,
        userHook("codex-stop-after").command,
      ]);
      expect(hooks.Interrupt).toEqual([{ hooks: [quonHook("codex", "idle", firstToken, 3)] }]);

      // The user trusts every hook in Codex's own review, as they would.
      const terminal = new Terminal(session, "codex");
      try {
        await terminal.start(clients.codex(), "codex", codexEnv);
        await terminal.waitForScreen("Codex's hook review", /Trust all and continue/);
        await terminal.keys("2");
        await terminal.keys("Enter");
        const config = join(session.home, ".codex", "config.toml");
        await waitFor("the trusted hooks", () => readFileSync(config, "utf8").match(/trusted_hash/g)?.length === 5 || undefined);
      } finally {
        await terminal.stop();
      }

      const runsBefore = userRuns().length;
      let turn: Awaited<ReturnType<typeof runCli>> | undefined;
      await expectReports(["busy|codex", "idle|codex"], async () => {
        turn = await exec();
      });
      expect(turn!.code).toBe(0);
      expect(turn!.stdout).toContain(replyText);
      expect(turn!.stderr).not.toMatch(/clamping/i);
      expect(userRuns().slice(runsBefore).sort()).toEqual(["codex-stop-after", "codex-stop-before"]);
    });

    it("keeps running the user's own trusted hooks after a refresh on a new token, and tells the user", async () => {
      await restartQuon(secondToken, clients.claude());
      // The card opens by itself with the notice that Codex must trust Quon again.
      await waitFor("the notice on the card", async () => (await popupWindow(session))?.viewable || undefined);

      const runsBefore = userRuns().length;
      await expectReports([], async () => {
        const untrusted = await exec();
        expect(untrusted.code).toBe(0);
      });
      expect(userRuns().slice(runsBefore).sort()).toEqual(["codex-stop-after", "codex-stop-before"]);

      await expectReports(["busy|codex", "idle|codex"], async () => {
        const bypassed = await exec("--dangerously-bypass-hook-trust");
        expect(bypassed.code).toBe(0);
        expect(bypassed.stderr).not.toMatch(/clamping/i);
      });
    });
  });
});
