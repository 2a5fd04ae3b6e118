// The feedback panel: a short anonymous text for the maker. The popup takes
// keyboard focus only once the user presses on the text box.
import type { FeedbackResult } from "../../net/feedback-client";
import { el } from "../dom";

const maxLength = 1000;
const minLength = 3;

const resultNotes: Record<FeedbackResult, string> = {
  ok: "Sent. Thank you, it really helps.",
  slow: "That is a lot of feedback at once: try again in a while.",
  error: "Couldn't send. Check your connection and try again.",
};

export interface FeedbackPanelActions {
  /** Makes the popup focusable; resolves once the host has answered. */
  focusable(): Promise<void>;
  send(text: string): Promise<FeedbackResult>;
  /** A feedback was sent: the panel may go. */
  sent(): void;
}

export function feedbackPanel(actions: FeedbackPanelActions): HTMLElement {
  const box = el("textarea", {
    class: "feedback-text",
    rows: 3,
    maxlength: maxLength,
    placeholder: "What would make Quon better? Bugs, ideas, anything.",
  });
  const note = el("span", { class: "note" }, "Anonymous: no name, no account.");
  const send = el("button", { class: "btn primary", type: "button", disabled: true }, "Send");
  const long = () => box.value.trim().length >= minLength;

  box.addEventListener("pointerdown", () => {
    void actions
      .focusable()
      .catch(() => undefined)
      .then(() => box.focus());
  });
  box.addEventListener("input", () => {
    if (send.textContent === "Send") send.disabled = !long();
  });
  send.addEventListener("click", async () => {
    send.disabled = true;
    send.textContent = "Sending…";
    const result = await actions.send(box.value);
    note.textContent = resultNotes[result];
    if (result === "ok") {
      box.value = "";
      send.textContent = "Sent";
      actions.sent();
      return;
    }
    send.textContent = "Send";
    send.disabled = !long();
  });

  return el("div", { class: "feedback-panel" }, box, el("div", { class: "feedback-row" }, note, send));
}
