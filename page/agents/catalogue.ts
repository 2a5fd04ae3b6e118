// The agents Quon can connect to, and which of their hook events mean
// "busy" and "idle".

export type AgentId = "claude" | "codex";
export type HookState = "busy" | "idle";

export interface CatalogueEvent {
  event: string;
  state: HookState;
  /** Seconds the agent gives the hook; Codex clamps some events lower and warns. */
  timeout: number;
  /**
   * First agent version that knows the event. Older versions reject an unknown
   * event loudly at start-up, so it is written only once the version is known.
   */
  since?: string;
}

export interface CatalogueAgent {
  id: AgentId;
  label: string;
  /** The agent's own hook event names, in the order they are written. */
  events: readonly CatalogueEvent[];
  /** Shown once the agent is connected. */
  afterEnable?: string;
  /** Shown when a refresh changed its hooks, which it only runs again once the user trusts them anew. */
  afterRefresh?: string;
}

/** Carried by every Quon hook command; the only way Quon knows its own hooks. */
export const markerTag = "quon-games";

export const agentCatalogue: readonly CatalogueAgent[] = [
  {
    id: "claude",
    label: "Claude Code",
    events: [
      { event: "UserPromptSubmit", state: "busy", timeout: 5 },
      { event: "Stop", state: "idle", timeout: 5 },
      { event: "StopFailure", state: "idle", timeout: 5, since: "2.1.78" },
      { event: "Interrupt", state: "idle", timeout: 5, since: "2.1.337" },
    ],
  },
  {
    id: "codex",
    label: "Codex",
    events: [
      { event: "UserPromptSubmit", state: "busy", timeout: 5 },
      { event: "Stop", state: "idle", timeout: 5 },
      { event: "Interrupt", state: "idle", timeout: 3 },
    ],
    afterEnable: "Codex asks you to approve new hooks once: type /hooks in Codex and trust Quon.",
    afterRefresh: "Quon's hooks changed: type /hooks in Codex and trust Quon again.",
  },
];

export function catalogueAgent(id: AgentId): CatalogueAgent {
  return agentCatalogue.find((agent) => agent.id === id)!;
}

/** Whether a version text such as "2.1.347" is at least `minimum`; null when it does not read as one. */
export function versionAtLeast(version: string, minimum: string): boolean | null {
  const parse = (text: string) => (/^\d+(\.\d+)*$/.test(text) ? text.split(".").map(Number) : null);
  const have = parse(version);
  const need = parse(minimum);
  if (!have || !need) return null;
  for (let i = 0; i < Math.max(have.length, need.length); i++) {
    const a = have[i] ?? 0;
    const b = need[i] ?? 0;
    if (a !== b) return a > b;
  }
  return true;
}

/**
 * Whether Quon's hook belongs under the event for the installed agent:
 * true or false, or null when its version is unknown and the event needs one.
 */
export function eventWanted(event: CatalogueEvent, version: string | null): boolean | null {
  if (event.since === undefined) return true;
  return version === null ? null : versionAtLeast(version, event.since);
}
