import { el, fromHtml, icons } from "../dom";

/** Header buttons, drawn in this order when given. */
export interface HeaderActions {
  back?: () => void;
  feedback?: () => void;
  share?: () => void;
  close: () => void;
}

function iconButton(tooltip: string, icon: Node | string, onclick: () => void, extraClass = ""): HTMLButtonElement {
  return el("button", { class: `icon-btn${extraClass}`, type: "button", title: tooltip, "aria-label": tooltip, onclick }, icon);
}

/** A title and the header's icon buttons; the whole row is the window's drag handle. */
export function header(title: string, actions: HeaderActions): HTMLElement {
  return el(
    "div",
    { class: "header" },
    el("div", { class: "title" }, title),
    el(
      "div",
      { class: "actions" },
      actions.back && iconButton("Back to games", "‹", actions.back, " back"),
      actions.feedback && iconButton("Send feedback", fromHtml(icons.speechBubble), actions.feedback),
      actions.share && iconButton("Invite a builder", fromHtml(icons.upload), actions.share),
      iconButton("Close", fromHtml(icons.cross), actions.close),
    ),
  );
}
