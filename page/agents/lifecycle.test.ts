import { describe, expect, it } from "vitest";
import { fakeAgentHost } from "./fake-agent-host";
import { refreshAgentHooks, removeAllHooks } from "./lifecycle";

const quonGroup = (token: string) => ({
  hooks: [{ type: "command", command: `curl "http://127.0.0.1:47821/agent/busy?src=claude&tag=quon-games&k=${token}"` }],
});
const userGroup = { hooks: [{ type: "command", command: "say hello" }] };

describe("refreshAgentHooks", () => {
  it("asks for the token and OS first, refreshes with them and hands back the installer", async () => {
    const { host, state } = fakeAgentHost("NEWTOKEN-0123456789", "windows");
    state.dirs.add("claude");
    state.files.set("claude", JSON.stringify({ hooks: { UserPromptSubmit: [quonGroup("OLD")] } }));

    const { hooks, notice } = await refreshAgentHooks(host);

    expect(
      host.calls
        .slice(0, 2)
        .map((c) => c.command)
        .sort(),
    ).toEqual(["hook_token", "host_os"]);
    const written = state.files.get("claude")!;
    expect(written).toContain("k=NEWTOKEN-0123456789");
    expect(written).toContain('"shell": "powershell"');
    expect((await hooks.status())[0]).toMatchObject({ detected: true, installed: true });
    expect(notice).toBeNull();
  });

  it("hands back the notice that Codex must trust Quon's rewritten hooks again", async () => {
    const { host, state } = fakeAgentHost("NEWTOKEN-0123456789");
    state.files.set("codex", JSON.stringify({ hooks: { UserPromptSubmit: [quonGroup("OLD")] } }));
    expect((await refreshAgentHooks(host)).notice).toBe("Quon's hooks changed: type /hooks in Codex and trust Quon again.");
  });

  it("still starts the page when the host cannot answer", async () => {
    const { host } = fakeAgentHost();
    host.on("hook_token", () => Promise.reject(new Error("x"))).on("read_agent_file", () => Promise.reject(new Error("x")));
    await expect(refreshAgentHooks(host)).resolves.toBeDefined();
  });
});

describe("removeAllHooks", () => {
  it("takes Quon's hooks out of every agent's file and logs the uninstall", async () => {
    const { host, state } = fakeAgentHost();
    state.files.set("claude", JSON.stringify({ model: "x", hooks: { UserPromptSubmit: [quonGroup("T")] } }));
    state.files.set("codex", JSON.stringify({ hooks: { Notify: [userGroup], Stop: [quonGroup("T"), userGroup] } }));

    await removeAllHooks(host);

    expect(state.files.get("claude")).toBe('{\n  "model": "x"\n}');
    expect(JSON.parse(state.files.get("codex")!)).toEqual({ hooks: { Notify: [userGroup], Stop: [userGroup] } });
    const logged = host.callsOf("log_event").map((args) => JSON.parse(args.line as string));
    expect(logged).toEqual([{ t: expect.any(String), event: "offer_dismissed", uninstalled: true }]);
  });

  it("skips files without Quon hooks", async () => {
    const { host, state, writes } = fakeAgentHost();
    state.files.set("codex", JSON.stringify({ hooks: { Stop: [userGroup] } }));
    await removeAllHooks(host);
    expect(writes()).toEqual([]);
    expect(host.callsOf("log_event")).toHaveLength(1);
  });

  it("stops at the first failure, leaving later agents and the log alone", async () => {
    const { host, state, writes } = fakeAgentHost();
    state.files.set("claude", "{ quon-games, not json");
    state.files.set("codex", JSON.stringify({ hooks: { Stop: [quonGroup("T")] } }));
    await removeAllHooks(host);
    expect(writes()).toEqual([]);
    expect(host.callsOf("log_event")).toEqual([]);
  });
});
