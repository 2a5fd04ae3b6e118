// The commands Quon's hooks run: one silent local POST that gives up after a
// second and never fails the agent.
import { markerTag, type AgentId, type HookState } from "./catalogue";

/** Always the default port: the settings files outlive any QUON_PORT. */
export const hookPort = 47821;

export function hookUrl(agent: AgentId, state: HookState, token: string): string {
  return `http://127.0.0.1:${hookPort}/agent/${state}?src=${agent}&tag=${markerTag}&k=${token}`;
}

export function curlCommand(url: string): string {
  return `curl -s -m 1 -X POST "${url}" >/dev/null 2>&1 || true`;
}

export function powershellCommand(url: string): string {
  return `try { Invoke-WebRequest -UseBasicParsing -TimeoutSec 1 -Method Post -Uri '${url}' | Out-Null } catch {}`;
}

export interface HookEntry {
  type: "command";
  command: string;
  shell?: "powershell";
  commandWindows?: string;
  timeout: number;
}

/** One hook as the agent's settings file holds it; member order matters to the written file. */
export function hookEntry(agent: AgentId, state: HookState, token: string, os: string, timeout = 5): HookEntry {
  const url = hookUrl(agent, state, token);
  if (os !== "windows") return { type: "command", command: curlCommand(url), timeout };
  if (agent === "claude") {
    return { type: "command", command: powershellCommand(url), shell: "powershell", timeout };
  }
  return {
    type: "command",
    command: curlCommand(url),
    commandWindows: `powershell -NoProfile -Command "${powershellCommand(url)}"`,
    timeout,
  };
}
