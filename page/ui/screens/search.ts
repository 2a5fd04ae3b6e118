import { el } from "../dom";
import { gameLabel, type SearchingPhase } from "../phase";
import { header, type HeaderActions } from "./header";

/** The search card; the controller fills its bar over the plan's total. */
export function searchScreen(phase: SearchingPhase, actions: HeaderActions): HTMLElement[] {
  return [
    header(gameLabel(phase.game), actions),
    el(
      "div",
      { class: "body form search" },
      el("div", { class: "dot" }),
      el("div", { class: "lead" }, "Searching for a builder nearby…"),
      el("div", { class: "bar" }, el("div", { class: "fill" })),
    ),
  ];
}

export const searchBarEasing = "cubic-bezier(.3,.7,.3,1)";

/** Starts the fill at the next frame, so the empty bar is on screen first. */
export function animateSearchBar(card: HTMLElement, totalMs: number): void {
  requestAnimationFrame(() => {
    const fill = card.querySelector<HTMLElement>(".search .fill");
    if (!fill) return;
    fill.getBoundingClientRect();
    fill.style.transition = `width ${Math.round(totalMs)}ms ${searchBarEasing}`;
    fill.style.width = "100%";
  });
}
