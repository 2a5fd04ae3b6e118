import { describe, expect, it } from "vitest";
import { curlCommand, hookEntry, hookUrl, powershellCommand } from "./hook-commands";

const url = "http://127.0.0.1:47821/agent/busy?src=claude&tag=quon-games&k=T0K";

describe("hook commands", () => {
  it("build the listener's URL on the default port", () => {
    expect(hookUrl("claude", "busy", "T0K")).toBe(url);
    expect(hookUrl("codex", "idle", "abc")).toBe("http://127.0.0.1:47821/agent/idle?src=codex&tag=quon-games&k=abc");
  });

  it("wrap it in a silent curl or PowerShell call", () => {
    expect(curlCommand(url)).toBe(`curl -s -m 1 -X POST "${url}" >/dev/null 2>&1 || true`);
    expect(powershellCommand(url)).toBe(
      `try { Invoke-WebRequest -UseBasicParsing -TimeoutSec 1 -Method Post -Uri '${url}' | Out-Null } catch {}`,
    );
  });

  it.each([
    ["linux", "claude", `{"type":"command","command":${JSON.stringify(curlCommand(url))},"timeout":5}`],
    ["macos", "claude", `{"type":"command","command":${JSON.stringify(curlCommand(url))},"timeout":5}`],
    ["windows", "claude", `{"type":"command","command":${JSON.stringify(powershellCommand(url))},"shell":"powershell","timeout":5}`],
  ] as const)("on %s give %s an entry with its members in order", (os, agent, json) => {
    expect(JSON.stringify(hookEntry(agent, "busy", "T0K", os))).toBe(json);
  });

  it("on windows give codex curl plus a PowerShell commandWindows", () => {
    const codexUrl = hookUrl("codex", "idle", "T0K");
    expect(JSON.stringify(hookEntry("codex", "idle", "T0K", "windows"))).toBe(
      JSON.stringify({
        type: "command",
        command: curlCommand(codexUrl),
        commandWindows: `powershell -NoProfile -Command "${powershellCommand(codexUrl)}"`,
        timeout: 5,
      }),
    );
  });
});
