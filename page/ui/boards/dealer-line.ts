import { dealerPhrase, dealerResults, type BlackjackState } from "../../games/blackjack";
import type { Seat } from "../../games/types";
import { el } from "../dom";

/** "You …" · "They …": each seat's result against the dealer, from `seat`'s side. */
export function dealerLine(state: BlackjackState, seat: Seat): HTMLSpanElement[] {
  const { you, them } = dealerResults(state, seat);
  return [
    el("span", { class: `dl ${you}` }, dealerPhrase("You", you)),
    el("span", { class: "dl-sep" }, " · "),
    el("span", { class: `dl ${them}` }, dealerPhrase("They", them)),
  ];
}
