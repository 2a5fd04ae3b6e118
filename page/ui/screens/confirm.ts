import { el } from "../dom";
import type { ConfirmPhase } from "../phase";
import { header, type HeaderActions } from "./header";

/** Asks before joining the office of an invitation. */
export function confirmScreen(phase: ConfirmPhase, actions: HeaderActions, answer: (join: boolean) => void): HTMLElement[] {
  return [
    header("Invite", actions),
    el(
      "div",
      { class: "body form" },
      el("div", { class: "lead" }, `Join office ${phase.code}?`),
      el(
        "div",
        { class: "note" },
        "People in this office will see your first name and can challenge you to games. Only join if you know who sent this.",
      ),
      el(
        "div",
        { class: "row" },
        el("button", { class: "btn primary", type: "button", onclick: () => answer(true) }, "Join"),
        el("button", { class: "btn", type: "button", onclick: () => answer(false) }, "Not now"),
      ),
    ),
  ];
}
