import { describe, expect, it } from "vitest";
import { versionAtLeast } from "./catalogue";
import { claudeSettings, codexHooks, oldToken } from "./fixtures/settings-fixtures";
import { curlCommand, hookEntry, hookUrl } from "./hook-commands";
import { addHooks, formatSettings, hasHooks, hasToken, parseSettings, removeHooks, versionEventsChanged } from "./settings";

type Groups = { hooks: { command: string; timeout?: number }[] }[];
type Settings = { hooks: Record<string, Groups> };

const quon = (agent: "claude" | "codex", state: "busy" | "idle", token = "NEW", timeout = 5) => ({
  hooks: [hookEntry(agent, state, token, "linux", timeout)],
});
const userGroup = { matcher: "Bash", hooks: [{ type: "command", command: "notify-send done" }] };
const mixedGroup = {
  hooks: [
    { type: "command", command: "echo mine" },
    { type: "command", command: "curl http://127.0.0.1:47821/agent/idle?tag=quon-games&k=OLD" },
  ],
};
const quonCommand = (agent: "claude" | "codex", state: "busy" | "idle", token = "NEW") => curlCommand(hookUrl(agent, state, token));

/** Every group that is not Quon's, as text, under the event and index it holds. */
function userGroupsByPlace(settings: unknown): Map<string, string> {
  const places = new Map<string, string>();
  for (const [event, groups] of Object.entries((settings as Settings).hooks)) {
    groups.forEach((group, index) => {
      group.hooks.forEach((hook, hookIndex) => {
        if (!hook.command.includes("quon-games")) places.set(`${event}/${index}/${hookIndex}`, JSON.stringify(hook));
      });
      const { hooks: _hooks, ...members } = group;
      places.set(`${event}/${index}`, JSON.stringify(members));
    });
  }
  return places;
}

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

describe("addHooks on a file without Quon's hooks", () => {
  it("adds hooks at the end of the file, under the agent's events only", () => {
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

  it("puts Quon's group after the user's groups and gives Codex's Interrupt a 3 s time-out", () => {
    const settings = { hooks: { UserPromptSubmit: [userGroup, { hooks: [] }], PreToolUse: [mixedGroup], Stop: null } };
    expect(addHooks(settings, "codex", "NEW", "linux")).toEqual({
      hooks: {
        UserPromptSubmit: [userGroup, { hooks: [] }, quon("codex", "busy")],
        PreToolUse: [mixedGroup],
        Stop: [quon("codex", "idle")],
        Interrupt: [quon("codex", "idle", "NEW", 3)],
      },
    });
    expect(settings.hooks.UserPromptSubmit).toHaveLength(2); // the input is not changed
  });

  it.each([
    [null, ["UserPromptSubmit", "Stop"]],
    ["garbled", ["UserPromptSubmit", "Stop"]],
    ["2.1.77", ["UserPromptSubmit", "Stop"]],
    ["2.1.78", ["UserPromptSubmit", "Stop", "StopFailure"]],
    ["2.1.336", ["UserPromptSubmit", "Stop", "StopFailure"]],
    ["2.1.337", ["UserPromptSubmit", "Stop", "StopFailure", "Interrupt"]],
    ["3.0", ["UserPromptSubmit", "Stop", "StopFailure", "Interrupt"]],
  ])("gives Claude Code %s the events it knows: %j", (version, events) => {
    const written = addHooks({}, "claude", "NEW", "linux", version) as Settings;
    expect(Object.keys(written.hooks)).toEqual(events);
    expect(written.hooks.StopFailure?.[0]).toEqual(version && events.includes("StopFailure") ? quon("claude", "idle") : undefined);
    expect(written.hooks.Interrupt?.[0]).toEqual(events.includes("Interrupt") ? quon("claude", "idle") : undefined);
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

describe("addHooks on a file with Quon's hooks (the refresh)", () => {
  it("rewrites Codex's hooks where they stand: every other group and hook keeps its index and content", () => {
    const refreshed = addHooks(codexHooks, "codex", "NEW", "linux") as Settings;

    expect(userGroupsByPlace(refreshed)).toEqual(userGroupsByPlace(codexHooks));
    expect(Object.keys(refreshed.hooks)).toEqual(Object.keys(codexHooks.hooks));
    expect(refreshed.hooks.UserPromptSubmit).toEqual([quon("codex", "busy")]);
    expect(refreshed.hooks.Stop.map((g) => g.hooks[0].command)).toEqual([
      "~/.codex/hooks/before.sh",
      quonCommand("codex", "idle"),
      "~/.codex/hooks/after.sh",
    ]);
    expect(refreshed.hooks.Interrupt[0].hooks[1]).toEqual(hookEntry("codex", "idle", "NEW", "linux", 3));
    expect(formatSettings(refreshed)).not.toContain(oldToken);
  });

  it("rewrites Claude Code's hooks where they stand and leaves the user's settings as they were", () => {
    const refreshed = addHooks(claudeSettings, "claude", "NEW", "linux", "2.1.347") as Settings & typeof claudeSettings;

    const { hooks: _before, ...userMembers } = claudeSettings;
    const { hooks: _after, ...keptMembers } = refreshed;
    expect(JSON.stringify(keptMembers)).toBe(JSON.stringify(userMembers));
    expect(Object.keys(refreshed)).toEqual(Object.keys(claudeSettings));
    const before = userGroupsByPlace(claudeSettings);
    const after = userGroupsByPlace(refreshed);
    for (const [place, text] of before) expect(after.get(place)).toBe(text);
    expect(refreshed.hooks.UserPromptSubmit[1]).toEqual(quon("claude", "busy"));
    expect(refreshed.hooks.Stop[0]).toEqual(quon("claude", "idle"));
    expect(refreshed.hooks.StopFailure).toEqual([quon("claude", "idle")]);
    expect(refreshed.hooks.Interrupt).toEqual([quon("claude", "idle")]);
  });

  it("gives the same content when run twice", () => {
    const once = addHooks(codexHooks, "codex", "NEW", "linux");
    expect(formatSettings(addHooks(once, "codex", "NEW", "linux"))).toBe(formatSettings(once));
    const claude = addHooks(claudeSettings, "claude", "NEW", "linux", "2.1.347");
    expect(formatSettings(addHooks(claude, "claude", "NEW", "linux", "2.1.347"))).toBe(formatSettings(claude));
  });

  it("takes Quon's hooks out of events an older Claude Code does not know, and keeps them when the version is unknown", () => {
    const newer = addHooks({ hooks: { Interrupt: [userGroup] } }, "claude", "OLD", "linux", "2.1.347") as Settings;
    expect(newer.hooks.Interrupt).toEqual([userGroup, quon("claude", "idle", "OLD")]);

    const older = addHooks(newer, "claude", "NEW", "linux", "2.1.300") as Settings;
    expect(older.hooks.Interrupt).toEqual([userGroup]);
    expect(older.hooks.StopFailure).toEqual([quon("claude", "idle")]);
    expect(addHooks(older, "claude", "NEW", "linux", "2.1.50")).toEqual({
      hooks: { Interrupt: [userGroup], UserPromptSubmit: [quon("claude", "busy")], Stop: [quon("claude", "idle")] },
    });

    const unknown = addHooks(newer, "claude", "NEW", "linux", null) as Settings;
    expect(unknown.hooks.Interrupt).toEqual([userGroup, quon("claude", "idle")]);
    expect(unknown.hooks.StopFailure).toEqual([quon("claude", "idle")]);
  });
});

describe("versionEventsChanged", () => {
  const withEvents = (...events: string[]) => ({
    hooks: Object.fromEntries(events.map((event) => [event, [userGroup, quon("claude", "idle")]])),
  });

  it.each([
    ["current for a new version", withEvents("UserPromptSubmit", "Stop", "StopFailure", "Interrupt"), "2.1.347", false],
    ["missing Interrupt after an upgrade", withEvents("UserPromptSubmit", "Stop", "StopFailure"), "2.1.347", true],
    ["holding Interrupt after a downgrade", withEvents("UserPromptSubmit", "Stop", "StopFailure", "Interrupt"), "2.1.100", true],
    ["current for an old version", withEvents("UserPromptSubmit", "Stop"), "2.1.77", false],
    ["of an unknown version", withEvents("UserPromptSubmit", "Interrupt"), null, false],
    ["missing Stop, which needs no version", withEvents("UserPromptSubmit"), "2.1.77", false],
    ["holding only a user's group under Interrupt", { hooks: { Interrupt: [userGroup] } }, "2.1.77", false],
  ])("is %s: %s", (_, settings, version, changed) => {
    expect(versionEventsChanged(settings, "claude", version)).toBe(changed);
  });

  it("never holds for Codex, whose events need no version", () => {
    expect(versionEventsChanged({}, "codex", null)).toBe(false);
  });
});

describe("versionAtLeast", () => {
  it.each([
    ["2.1.337", "2.1.337", true],
    ["2.1.1000", "2.1.337", true],
    ["2.2.0", "2.1.337", true],
    ["2.1.336", "2.1.337", false],
    ["2.1", "2.1.0", true],
    ["1.99.999", "2.1.78", false],
    ["2.1.x", "2.1.78", null],
    ["", "2.1.78", null],
  ])("%s against %s is %s", (version, minimum, result) => {
    expect(versionAtLeast(version, minimum)).toBe(result);
  });
});

describe("removeHooks", () => {
  it("leaves no hooks member when the only hooks were Quon's", () => {
    const installed = addHooks({ model: "opus" }, "claude", "NEW", "linux", "2.1.347");
    expect(removeHooks(installed)).toEqual({ model: "opus" });
  });

  it("keeps user hooks under any event and drops Quon's, mixed groups included", () => {
    const settings = {
      hooks: {
        Notification: [userGroup, mixedGroup],
        UserPromptSubmit: [userGroup, quon("claude", "busy")],
        Stop: [quon("claude", "idle")],
        Interrupt: [quon("claude", "idle"), userGroup],
      },
      after: true,
    };
    expect(removeHooks(settings)).toEqual({
      hooks: { Notification: [userGroup], UserPromptSubmit: [userGroup], Interrupt: [userGroup] },
      after: true,
    });
  });

  it("returns a file without hooks unchanged and refuses odd shapes", () => {
    expect(removeHooks({ a: 1 })).toEqual({ a: 1 });
    expect(() => removeHooks({ hooks: { Stop: [{ hooks: [{ command: 7 }] }] } })).toThrow();
  });
});
