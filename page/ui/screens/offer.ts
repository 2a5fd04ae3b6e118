import type { GameId } from "../../games/types";
import { el, fromHtml, icons, type Child } from "../dom";
import { gameList } from "../phase";
import { header, type HeaderActions } from "./header";

const offerText = "Play a game while you wait";

/** The small offer: one row that opens the menu, with a cross that only dismisses. */
export function offerPill(open: () => void, dismiss: () => void): HTMLElement[] {
  const cross = el("button", { class: "icon-btn", type: "button", title: "Not now", "aria-label": "Not now" }, fromHtml(icons.cross));
  cross.addEventListener("click", (event) => {
    event.stopPropagation();
    dismiss();
  });
  return [
    el(
      "div",
      { class: "pill", role: "button", onclick: open },
      el("span", { class: "pill-text" }, offerText),
      fromHtml(icons.chevronDown),
      cross,
    ),
  ];
}

/** The full offer: the four games in a two-by-two grid, then the strip the panels give. */
export function gameMenu(actions: HeaderActions, pick: (game: GameId) => void, strip: Child[]): Child[] {
  const tiles = gameList.map((entry) =>
    el(
      "button",
      { class: "tile", type: "button", onclick: () => pick(entry.id) },
      el("b", null, entry.label),
      el("span", { class: "sub" }, entry.sub),
    ),
  );
  return [header(offerText, actions), el("div", { class: "menu" }, tiles), ...strip];
}
