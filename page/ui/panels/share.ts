// The share panel: one button that copies an invitation to this office.
import type { Host } from "../../host";
import { logEvent } from "../../usage";
import { el } from "../dom";

const copiedMs = 1800;

export function sharePanel(host: Host, invite: () => string): HTMLElement {
  const button = el("button", { class: "btn primary", type: "button" }, "Copy invite");
  let restore: ReturnType<typeof setTimeout> | null = null;
  button.addEventListener("click", async () => {
    try {
      await host.invoke("copy_text", { text: invite() });
    } catch {
      return;
    }
    logEvent(host, "invite_copied");
    button.textContent = "Copied ✓";
    if (restore !== null) clearTimeout(restore);
    restore = setTimeout(() => {
      restore = null;
      button.textContent = "Copy invite";
    }, copiedMs);
  });
  return el(
    "div",
    { class: "share-panel" },
    el(
      "div",
      { class: "share-text" },
      el("b", null, "Invite a builder"),
      el("div", { class: "note" }, "A link that contains your office ID so you can play with anyone, anywhere"),
    ),
    button,
  );
}
