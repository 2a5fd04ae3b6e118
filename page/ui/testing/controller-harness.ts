// Helpers for the controller's tests only.
import { vi } from "vitest";
import { FakeHost } from "../../testing/fake-host";
import type { AgentHooks, AgentStatus } from "../../agents/agent-hooks";
import { PopupController, type ControllerOptions } from "../controller";

export interface Harness {
  host: FakeHost;
  ctl: PopupController;
  card: HTMLElement;
  hooks: { status: ReturnType<typeof vi.fn<() => Promise<AgentStatus[]>>> };
  /** The usage events logged so far, parsed, without their time. */
  events(): Record<string, unknown>[];
  eventNames(): string[];
  /** Host window commands in order ("show_popup", "hide_popup", …). */
  windowCalls(): string[];
  text(selector: string): string[];
  click(selector: string, index?: number): void;
}

const windowCommands = new Set(["show_popup", "hide_popup", "popup_focusable"]);

/** Spread-out numbers in [0, 1), so bot names never run into the recent ones. */
function spreadRandom(): () => number {
  let n = 0;
  return () => (++n * 0.6180339887) % 1;
}

/** An agent's status as the setup card would get it. */
export function agentStatus(id: "claude" | "codex", installed: boolean): AgentStatus {
  return { id, label: id === "claude" ? "Claude Code" : "Codex", detected: true, installed };
}

/** A controller over a fake host in a fresh document. */
export function controllerHarness(options: Partial<ControllerOptions> = {}, agents: AgentStatus[] = []): Harness {
  const host = new FakeHost();
  for (const command of ["show_popup", "hide_popup", "resize_popup", "popup_focusable", "log_event", "begin_drag"]) {
    host.on(command, () => null);
  }
  document.body.innerHTML = '<main id="app"></main>';
  const root = document.getElementById("app")!;
  const hooks = { status: vi.fn(async () => agents) };
  const ctl = new PopupController({ root, host, hooks: hooks as unknown as AgentHooks, random: spreadRandom(), ...options });
  const card = ctl.card;
  return {
    host,
    ctl,
    card,
    hooks,
    events: () =>
      host.callsOf("log_event").map((args) => {
        const { t: _t, ...rest } = JSON.parse(String(args.line)) as Record<string, unknown>;
        return rest;
      }),
    eventNames: () => host.callsOf("log_event").map((args) => (JSON.parse(String(args.line)) as { event: string }).event),
    windowCalls: () => host.calls.map((c) => c.command).filter((c) => windowCommands.has(c)),
    text: (selector) => [...card.querySelectorAll(selector)].map((n) => n.textContent ?? ""),
    click: (selector, index = 0) => {
      const found = card.querySelectorAll<HTMLElement>(selector)[index];
      if (!found) throw new Error(`nothing matches ${selector} [${index}]`);
      found.click();
    },
  };
}
