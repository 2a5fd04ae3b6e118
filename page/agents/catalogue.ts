// The agents Quon can connect to, and which of their hook events mean
// "busy" and "idle".

export type AgentId = "claude" | "codex";
export type HookState = "busy" | "idle";

export interface CatalogueAgent {
  id: AgentId;
  label: string;
  /** The agent's own hook event names, in the order they are written. */
  events: readonly { event: string; state: HookState }[];
  /** Shown once the agent is connected. */
  afterEnable?: string;
}

/** Carried by every Quon hook command; the only way Quon knows its own hooks. */
export const markerTag = "quon-games";

export const agentCatalogue: readonly CatalogueAgent[] = [
  {
    id: "claude",
    label: "Claude Code",
    events: [
      { event: "UserPromptSubmit", state: "busy" },
      { event: "Stop", state: "idle" },
    ],
  },
  {
    id: "codex",
    label: "Codex",
    events: [
      { event: "UserPromptSubmit", state: "busy" },
      { event: "Stop", state: "idle" },
      { event: "Interrupt", state: "idle" },
    ],
    afterEnable: "Codex asks you to approve new hooks once: type /hooks in Codex and trust Quon.",
  },
];

export function catalogueAgent(id: AgentId): CatalogueAgent {
  return agentCatalogue.find((agent) => agent.id === id)!;
}
