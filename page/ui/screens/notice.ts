import { el } from "../dom";

/** A one-line notice: no header, no buttons. */
export function noticeScreen(text: string): HTMLElement[] {
  return [el("div", { class: "pill static" }, el("span", { class: "pill-text" }, text))];
}
