// The one-question wager poll under the game tiles, asked once per installation.
import { el, fromHtml } from "../dom";

const thumbsUp =
  `<svg class="icon" width="17" height="17" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ` +
  `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">` +
  `<path d="M7 10v11H4a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1h3z"/>` +
  `<path d="M7 10l4-7a2.5 2.5 0 0 1 3 2.5V9h5a2 2 0 0 1 2 2.3l-1.4 8A2 2 0 0 1 17.6 21H7"/></svg>`;

export function pollQuestion(vote: (yes: boolean) => void): HTMLElement {
  const button = (yes: boolean) =>
    el(
      "button",
      {
        class: yes ? "poll-btn" : "poll-btn down",
        type: "button",
        title: yes ? "Yes" : "No",
        "aria-label": yes ? "Yes" : "No",
        onclick: () => vote(yes),
      },
      fromHtml(thumbsUp),
    );
  return el(
    "div",
    { class: "strip poll" },
    el("b", null, "If you could wager real money, would you?"),
    el("div", { class: "poll-buttons" }, button(true), button(false)),
  );
}

export function pollThanks(): HTMLElement {
  return el("div", { class: "strip poll phase-in" }, el("span", { class: "note" }, "Thanks, that helps."));
}
