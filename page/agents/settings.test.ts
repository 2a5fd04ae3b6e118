import { describe, expect, it } from "vitest";
import { hookEntry } from "./hook-commands";
import { addHooks, formatSettings, hasHooks, hasToken, parseSettings, removeHooks } from "./settings";

const quon = (agent: "claude" | "codex", state: "busy" | "idle", token = "NEW") => ({
  hooks: [hookEntry(agent, state, token, "linux")],
});
const userGroup = { matcher: "Bash", hooks: [{ type: "command", command: "notify-send done" }] };
const mixedGroup = {
  hooks: [
    { type: "command", command: "echo mine" },
    { type: "command", command: "curl http://127.0.0.1:47821/agent/idle?tag=quon-games&k=OLD" },
  ],
};

describe("parseSettings and the text checks", () => {
  it("reads a missing or empty file as an empty object", () => {
    expect(parseSettings(null)).toEqual({});
    expect(parseSettings("")).toEqual({});
    expect(() => parseSettings("{ quon-games")).toThrow();
  });

  it("knows Quon's hooks by the marker tag and the token by its k= pair", () => {
    expect(hasHooks(null)).toBe(false);
    expect(hasHooks('{"x":"quon-games"}')).toBe(true);
    expect(hasToken('{"c":"tag=quon-games&k=abc"}', "abc")).toBe(true);
    expect(hasToken('{"c":"tag=quon-games&k=abd"}', "abc")).toBe(false);
    expect(hasToken('{"c":"k=abc"}', "abc")).toBe(false);
  });
});

describe("addHooks", () => {
  it("adds hooks at the end of a file without them, under the agent's events only", () => {
    const written = formatSettings(addHooks({ model: "opus", env: { A: "1" } }, "claude", "NEW", "linux"));
    expect(written).toBe(
      formatSettings({
        model: "opus",
        env: { A: "1" },
        hooks: { UserPromptSubmit: [quon("claude", "busy")], Stop: [quon("claude", "idle")] },
      }),
    );
    expect(written).toContain('\n  "model": "opus"');
    expect(written.endsWith("\n")).toBe(false);
  });

  it("keeps user groups in order, drops a mixed group whole and puts Quon's group last", () => {
    const settings = {
      hooks: {
        UserPromptSubmit: [userGroup, mixedGroup, { hooks: [] }],
        PreToolUse: [mixedGroup],
        Stop: null,
      },
    };
    const merged = addHooks(settings, "codex", "NEW", "linux");
    expect(merged).toEqual({
      hooks: {
        UserPromptSubmit: [userGroup, { hooks: [] }, quon("codex", "busy")],
        PreToolUse: [mixedGroup],
        Stop: [quon("codex", "idle")],
        Interrupt: [quon("codex", "idle")],
      },
    });
    expect(settings.hooks.UserPromptSubmit).toHaveLength(3); // the input is not changed
  });

  it("gives the same content when run twice", () => {
    const once = addHooks({ hooks: { Stop: [userGroup] } }, "claude", "NEW", "linux");
    expect(addHooks(once, "claude", "NEW", "linux")).toEqual(once);
  });

  it.each([
    ["a settings file that is an array", [], "claude"],
    ["hooks that are not an object", { hooks: [] }, "claude"],
    ["an event that is not an array", { hooks: { Stop: {} } }, "claude"],
    ["a group without a hooks array", { hooks: { Stop: [{ matcher: "x" }] } }, "claude"],
    ["a hook without a command", { hooks: { UserPromptSubmit: [{ hooks: [{ type: "prompt" }] }] } }, "claude"],
  ] as const)("refuses %s", (_, settings, agent) => {
    expect(() => addHooks(settings, agent, "NEW", "linux")).toThrow();
  });
});

describe("removeHooks", () => {
  it("leaves no hooks member when the only hooks were Quon's", () => {
    const installed = addHooks({ model: "opus" }, "codex", "NEW", "linux");
    expect(removeHooks(installed)).toEqual({ model: "opus" });
  });

  it("keeps user hooks under any event and drops Quon's, mixed groups included", () => {
    const settings = {
      hooks: {
        Notification: [userGroup, mixedGroup],
        UserPromptSubmit: [userGroup, quon("claude", "busy")],
        Stop: [quon("claude", "idle")],
      },
      after: true,
    };
    expect(removeHooks(settings)).toEqual({
      hooks: { Notification: [userGroup], UserPromptSubmit: [userGroup] },
      after: true,
    });
  });

  it("returns a file without hooks unchanged and refuses odd shapes", () => {
    expect(removeHooks({ a: 1 })).toEqual({ a: 1 });
    expect(() => removeHooks({ hooks: { Stop: [{ hooks: [{ command: 7 }] }] } })).toThrow();
  });
});
