// The setup card: which agents are there, and one button that connects them.
import type { AgentStatus } from "../../agents/agent-hooks";
import { logEvent } from "../../usage";
import { el, type Child } from "../dom";
import type { PanelHost } from "../extensions";

const leadText = "Play a quick game while your AI agent works.";
const beforeText =
  "One click connects the agents above so Quon knows when they are busy. Nothing about your prompts is read, and your settings are backed up first.";

type Dot = "on" | "ready" | "off";

function dotOf(agent: AgentStatus): Dot {
  return agent.installed ? "on" : agent.detected ? "ready" : "off";
}

function statusText(agent: AgentStatus): string {
  return agent.error ?? (agent.installed ? "Connected" : agent.detected ? "Found" : "Not installed");
}

function agentRow(agent: AgentStatus): HTMLElement {
  return el(
    "div",
    { class: "agent-row" },
    el("span", { class: `status-dot ${dotOf(agent)}` }),
    el("span", { class: "agent-name" }, agent.label),
    el("span", { class: "note" }, statusText(agent)),
  );
}

/** The card's body; `done` says the agents were connected since the card opened. */
export function setupBody(card: PanelHost, done: boolean, connected: () => void): Child[] {
  const agents = card.agents;
  let button: HTMLButtonElement;
  if (done) {
    button = el("button", { class: "btn primary wide", type: "button", onclick: () => void card.dismiss() }, "Done");
  } else if (agents.some((agent) => agent.detected)) {
    button = el("button", { class: "btn primary wide", type: "button", onclick: () => void connect(card, connected) }, "Connect");
  } else {
    button = el("button", { class: "btn primary wide", type: "button", disabled: true }, "No agents found");
  }
  const notes = done
    ? agents
        .filter((agent) => agent.installed && agent.afterEnable)
        .map((agent) => el("div", { class: "note setup-note" }, agent.afterEnable!))
    : [el("div", { class: "note setup-note" }, beforeText)];
  return [
    el(
      "div",
      { class: "body setup" },
      el("div", { class: "lead" }, leadText),
      el("div", { class: "agent-list" }, agents.map(agentRow)),
      notes,
      button,
    ),
  ];
}

async function connect(card: PanelHost, connected: () => void): Promise<void> {
  let agents: AgentStatus[];
  try {
    agents = await card.hooks.enable();
  } catch {
    // enable reports failures per agent; a throw here leaves the card as it was
    return;
  }
  card.agents = agents;
  const installed = agents.filter((agent) => agent.installed).map((agent) => agent.id);
  logEvent(card.host, "hooks_installed", { agents: installed.join(",") });
  connected();
  card.redraw();
}
