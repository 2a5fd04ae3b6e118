import { describe, expect, it } from "vitest";
import { AgentFiles } from "./agent-files";
import { AgentHooks, enableFailedText } from "./agent-hooks";
import { fakeAgentHost } from "./fake-agent-host";
import { claudeSettings, codexHooks } from "./fixtures/settings-fixtures";
import { curlCommand, hookEntry, hookUrl } from "./hook-commands";

const token = "tok-current-0123456789abcdef";
const afterEnableCodex = "Codex asks you to approve new hooks once: type /hooks in Codex and trust Quon.";
const afterRefreshCodex = "Quon's hooks changed: type /hooks in Codex and trust Quon again.";
const quonGroup = (agent: "claude" | "codex", state: "busy" | "idle", k = token) => ({
  hooks: [{ type: "command", command: curlCommand(hookUrl(agent, state, k)), timeout: 5 }],
});

function setup(os = "linux") {
  const fake = fakeAgentHost(token, os);
  return { ...fake, hooks: new AgentHooks(new AgentFiles(fake.host), token, os) };
}

describe("AgentHooks.status", () => {
  it("lists the catalogue with detected and installed flags", async () => {
    const { hooks, state } = setup();
    state.dirs.add("codex");
    state.files.set("codex", '{"hooks":{"Stop":[{"hooks":[{"command":"x tag=quon-games"}]}]}}');
    state.files.set("claude", '{"hooks":{}}');

    expect(await hooks.status()).toEqual([
      { id: "claude", label: "Claude Code", detected: false, installed: false },
      { id: "codex", label: "Codex", afterEnable: afterEnableCodex, detected: true, installed: true },
    ]);
  });

  it("reads nothing detected and nothing installed when the host fails", async () => {
    const { hooks, host } = setup();
    host.on("detect_agents", () => Promise.reject(new Error("down")));
    host.on("read_agent_file", () => Promise.reject(new Error("down")));
    expect((await hooks.status()).map((s) => [s.detected, s.installed])).toEqual([
      [false, false],
      [false, false],
    ]);
  });
});

describe("AgentHooks.enable", () => {
  it("creates a settings file holding only Quon's hooks when the agent has none", async () => {
    const { hooks, state } = setup();
    state.dirs.add("claude");

    const records = await hooks.enable();

    expect(records[0]).toMatchObject({ id: "claude", installed: true });
    expect(records[0].error).toBeUndefined();
    expect(records[1]).toMatchObject({ id: "codex", detected: false, installed: false });
    const entry = (state: "busy" | "idle") =>
      `{\n        "hooks": [\n          {\n            "type": "command",\n            "command": ${JSON.stringify(curlCommand(hookUrl("claude", state, token)))},\n            "timeout": 5\n          }\n        ]\n      }`;
    expect(state.files.get("claude")).toBe(
      `{\n  "hooks": {\n    "UserPromptSubmit": [\n      ${entry("busy")}\n    ],\n    "Stop": [\n      ${entry("idle")}\n    ]\n  }\n}`,
    );
  });

  it("keeps the user's members and hooks in order, Quon's group after them", async () => {
    const { hooks, state } = setup();
    state.dirs.add("claude");
    const user = { type: "command", command: "say hi" };
    state.files.set("claude", JSON.stringify({ model: "opus", hooks: { Stop: [{ hooks: [user] }] }, z: 1 }));

    await hooks.enable();

    const written = JSON.parse(state.files.get("claude")!);
    expect(Object.keys(written)).toEqual(["model", "hooks", "z"]);
    expect(Object.keys(written.hooks)).toEqual(["Stop", "UserPromptSubmit"]);
    expect(written.hooks.Stop.map((g: { hooks: { command: string }[] }) => g.hooks[0].command)).toEqual([
      "say hi",
      curlCommand(hookUrl("claude", "idle", token)),
    ]);
  });

  it("adds the events the installed Claude Code knows, asking its version once", async () => {
    const { hooks, state, host } = setup();
    state.dirs.add("claude").add("codex");
    state.versions.set("claude", "2.1.340");
    state.versions.set("codex", "0.177.3");

    await hooks.enable();
    state.files.delete("claude");
    await hooks.enable();

    expect(Object.keys(JSON.parse(state.files.get("claude")!).hooks)).toEqual(["UserPromptSubmit", "Stop", "StopFailure", "Interrupt"]);
    expect(host.callsOf("agent_version")).toEqual([{ agent: "claude" }]);
  });

  it("writes only the events every Claude Code knows when its version cannot be read", async () => {
    const { hooks, state, host } = setup();
    state.dirs.add("claude");
    host.on("agent_version", () => Promise.reject(new Error("unknown command agent_version")));
    await hooks.enable();
    expect(Object.keys(JSON.parse(state.files.get("claude")!).hooks)).toEqual(["UserPromptSubmit", "Stop"]);
  });

  it("writes Codex's three events and keeps its afterEnable text", async () => {
    const { hooks, state } = setup();
    state.dirs.add("codex");
    const [, codex] = await hooks.enable();
    expect(codex).toMatchObject({ installed: true, afterEnable: afterEnableCodex });
    expect(Object.keys(JSON.parse(state.files.get("codex")!).hooks)).toEqual(["UserPromptSubmit", "Stop", "Interrupt"]);
  });

  it("leaves connected agents alone, even on an old token", async () => {
    const { hooks, state, writes } = setup();
    state.dirs.add("claude");
    state.files.set("claude", '{"hooks":{"Stop":[{"hooks":[{"command":"tag=quon-games&k=OLD"}]}]}}');
    expect((await hooks.enable())[0]).toMatchObject({ installed: true });
    expect(writes()).toEqual([]);
  });

  it("reports a failure on its own agent while the others go on", async () => {
    const { hooks, state } = setup();
    state.dirs.add("claude").add("codex");
    state.files.set("claude", "{ not json");
    const [claude, codex] = await hooks.enable();
    expect(claude).toMatchObject({ installed: false, error: enableFailedText });
    expect(codex).toMatchObject({ installed: true });
    expect(codex.error).toBeUndefined();

    state.failingWrites.add("claude");
    state.files.delete("claude");
    expect((await hooks.enable())[0]).toMatchObject({ installed: false, error: enableFailedText });
  });
});

describe("AgentHooks.refresh", () => {
  it("rewrites old tokens in place and tells the user once that Codex must trust the new hooks", async () => {
    const { hooks, state, writes } = setup();
    state.versions.set("claude", "2.1.347");
    state.files.set("claude", JSON.stringify(claudeSettings, null, 2));
    state.files.set("codex", JSON.stringify(codexHooks, null, 2));

    expect(await hooks.refresh()).toBe(afterRefreshCodex);
    const codex = JSON.parse(state.files.get("codex")!);
    expect(codex.hooks.Stop[1]).toEqual(quonGroup("codex", "idle"));
    expect(codex.hooks.Stop[2].hooks[0].command).toBe("~/.codex/hooks/after.sh");
    expect(codex.hooks.Interrupt[0].hooks[1]).toEqual(hookEntry("codex", "idle", token, "linux", 3));
    const claude = JSON.parse(state.files.get("claude")!);
    expect(claude.hooks.Stop).toEqual([quonGroup("claude", "idle"), claudeSettings.hooks.Stop[1]]);
    expect(Object.keys(claude.hooks)).toEqual([...Object.keys(claudeSettings.hooks), "StopFailure", "Interrupt"]);

    expect(await hooks.refresh()).toBeNull();
    expect(writes()).toHaveLength(2);
  });

  it("follows Claude Code's version on the current token, and asks it only of a connected Claude Code", async () => {
    const { hooks, state, writes, host } = setup();
    state.files.set("claude", JSON.stringify({ hooks: { UserPromptSubmit: [quonGroup("claude", "busy")] } }));
    await hooks.refresh();
    expect(writes()).toEqual([]);

    state.versions.set("claude", "2.1.337");
    const upgraded = new AgentHooks(new AgentFiles(host), token, "linux");
    expect(await upgraded.refresh()).toBeNull();
    expect(Object.keys(JSON.parse(state.files.get("claude")!).hooks)).toEqual(["UserPromptSubmit", "Stop", "StopFailure", "Interrupt"]);

    state.versions.set("claude", "2.1.336");
    await new AgentHooks(new AgentFiles(host), token, "linux").refresh();
    expect(Object.keys(JSON.parse(state.files.get("claude")!).hooks)).toEqual(["UserPromptSubmit", "Stop", "StopFailure"]);
    expect(host.callsOf("agent_version")).toHaveLength(3);

    state.files.delete("claude");
    await new AgentHooks(new AgentFiles(host), token, "linux").refresh();
    expect(host.callsOf("agent_version")).toHaveLength(3);
  });

  it("gives no notice when Codex's rewrite fails", async () => {
    const { hooks, state } = setup();
    state.files.set("codex", JSON.stringify(codexHooks));
    state.failingWrites.add("codex");
    expect(await hooks.refresh()).toBeNull();
  });

  const oldSettings = [
    "{",
    '  "model": "opus",',
    '  "hooks": {',
    '    "Stop": [',
    '      { "matcher": "", "hooks": [ { "type": "command", "command": "say done" } ] },',
    '      { "hooks": [ { "type": "command", "command": "curl -s \\"http://127.0.0.1:47821/agent/idle?src=claude&tag=quon-games&k=OLDTOKEN\\"" } ] }',
    "    ]",
    "  }",
    "}",
  ].join("\n");

  it("rewrites hooks that carry an old token and keeps the user's hooks", async () => {
    const { hooks, state } = setup();
    state.files.set("claude", oldSettings);
    await hooks.refresh();
    const written = state.files.get("claude")!;
    expect(written).not.toContain("OLDTOKEN");
    expect(JSON.parse(written)).toEqual({
      model: "opus",
      hooks: {
        Stop: [
          { matcher: "", hooks: [{ type: "command", command: "say done" }] },
          { hooks: [{ type: "command", command: curlCommand(hookUrl("claude", "idle", token)), timeout: 5 }] },
        ],
        UserPromptSubmit: [{ hooks: [{ type: "command", command: curlCommand(hookUrl("claude", "busy", token)), timeout: 5 }] }],
      },
    });
  });

  it("writes nothing for current tokens, no hooks, no file or invalid JSON, and goes on after a failure", async () => {
    const { hooks, state, writes } = setup();
    state.files.set("claude", `{"hooks":{"Stop":[{"hooks":[{"command":"old style tag=quon-games&k=${token}"}]}]}}`);
    await hooks.refresh();
    state.files.set("claude", '{"note": "no hooks here"}');
    await hooks.refresh();
    state.files.set("claude", "{ quon-games k=OLD");
    await hooks.refresh();
    expect(writes()).toEqual([]);

    state.files.set("claude", '{"hooks":{"Stop":[{"hooks":[{"type":"prompt","prompt":"quon-games"}]}]}}');
    state.files.set("codex", oldSettings);
    await hooks.refresh();
    expect(writes().map((w) => w.agent)).toEqual(["codex"]);
  });

  it("writes the Windows variants when the host runs Windows", async () => {
    const { hooks, state } = setup("windows");
    state.files.set("claude", oldSettings);
    state.files.set("codex", oldSettings);
    await hooks.refresh();
    const claudeBusy = JSON.parse(state.files.get("claude")!).hooks.UserPromptSubmit[0].hooks[0];
    const codexBusy = JSON.parse(state.files.get("codex")!).hooks.UserPromptSubmit[0].hooks[0];
    expect(Object.keys(claudeBusy)).toEqual(["type", "command", "shell", "timeout"]);
    expect(claudeBusy.command).toMatch(/^try \{ Invoke-WebRequest .*src=claude/);
    expect(Object.keys(codexBusy)).toEqual(["type", "command", "commandWindows", "timeout"]);
    expect(codexBusy.commandWindows).toMatch(/^powershell -NoProfile -Command "try \{ Invoke-WebRequest .*src=codex/);
  });
});
