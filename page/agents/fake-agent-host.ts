// Test support: a FakeHost whose agent file commands work on an in-memory
// home directory, with the host's JSON check and error texts.
import { FakeHost } from "../testing/fake-host";

export interface AgentHostState {
  /** Agent ids whose configuration directory exists. */
  dirs: Set<string>;
  /** Settings file texts by agent id. */
  files: Map<string, string>;
  /** Agent ids whose writes fail with an OS error. */
  failingWrites: Set<string>;
  /** What each agent reports as its version; none reads as null. */
  versions: Map<string, string>;
}

export function fakeAgentHost(token = "tok-current-0123456789abcdef", os = "linux") {
  const state: AgentHostState = { dirs: new Set(), files: new Map(), failingWrites: new Set(), versions: new Map() };
  const host = new FakeHost({
    hook_token: () => token,
    host_os: () => os,
    log_event: () => null,
    detect_agents: () => ["claude", "codex"].filter((id) => state.dirs.has(id)),
    read_agent_file: ({ agent }) => state.files.get(agent as string) ?? null,
    agent_version: ({ agent }) => state.versions.get(agent as string) ?? null,
    write_agent_file: ({ agent, content }) => {
      const id = agent as string;
      try {
        JSON.parse(content as string);
      } catch (error) {
        throw new Error(`refusing to write invalid JSON: ${(error as Error).message}`, { cause: error });
      }
      if (id !== "claude" && id !== "codex") throw new Error("unknown agent");
      if (state.failingWrites.has(id)) throw new Error("Permission denied");
      state.dirs.add(id);
      state.files.set(id, content as string);
      return null;
    },
  });
  return { host, state, writes: () => host.callsOf("write_agent_file") };
}
