import { handTotal, type BlackjackMove, type BlackjackState, type Card } from "../../games/blackjack";
import type { Match } from "../../games/match";
import { el } from "../dom";
import { dealerLine } from "./dealer-line";
import { moveTimerBar } from "./timer";

type HandKey = "dealer" | "them" | "you";

const DEAL_STAGGER_MS = 90;

const FACES: Partial<Record<Card, string>> = { 1: "A", 11: "J", 12: "Q", 13: "K" };

function face(card: Card): string {
  return FACES[card] ?? String(card);
}

function totalText(total: number): string {
  return total > 21 ? "Bust" : String(total);
}

/** A hand under its label, e.g. "Them" and " 17" in bold. */
function seat(name: string, value: string, hand: HTMLElement): HTMLElement {
  return el("div", { class: "bj-seat" }, el("div", { class: "bj-label" }, name, el("b", null, ` ${value}`)), hand);
}

/**
 * A blackjack board for one match. It remembers how many cards each hand
 * showed last time, so only new cards deal in, one after another.
 */
export function blackjackBoard(): (body: HTMLElement, match: Match<BlackjackState, BlackjackMove>) => void {
  const shown: Record<HandKey, number> = { dealer: 0, them: 0, you: 0 };

  function hand(key: HandKey, cards: readonly Card[], faceDownFrom = cards.length): HTMLElement {
    const before = shown[key];
    shown[key] = cards.length;
    return el(
      "div",
      { class: "hand" },
      cards.map((card, i) => {
        if (i >= faceDownFrom) return el("div", { class: "bj-card back" });
        if (i < before) return el("div", { class: "bj-card" }, face(card));
        const delay = `${(i - before) * DEAL_STAGGER_MS}ms`;
        return el("div", { class: "bj-card deal", style: { "animation-delay": delay } }, face(card));
      }),
    );
  }

  return (body, match) => {
    const { state, humanToMove: myMove } = match;
    const done = state.dealerDone;
    // Until the dealer plays, only the up card counts: an ace shows 11.
    const dealerValue = done ? totalText(handTotal(state.dealer)) : `${handTotal(state.dealer.slice(0, 1))} + ?`;
    const status = done ? dealerLine(state, match.mySeat) : myMove ? "Hit or stand" : "Their turn…";
    body.replaceChildren(
      el("div", { class: "status" }, "Both of you play against the dealer"),
      seat("Dealer", dealerValue, hand("dealer", state.dealer, done ? state.dealer.length : 1)),
      seat("Them", totalText(handTotal(state.hands[match.theirSeat])), hand("them", state.hands[match.theirSeat])),
      seat("You", totalText(handTotal(state.hands[match.mySeat])), hand("you", state.hands[match.mySeat])),
      el("div", { class: "status" }, status),
      el(
        "div",
        { class: "row" },
        el("button", { type: "button", class: "btn", disabled: !myMove, onclick: () => match.play("hit") }, "Hit"),
        el("button", { type: "button", class: "btn primary", disabled: !myMove, onclick: () => match.play("stand") }, "Stand"),
      ),
      moveTimerBar(match),
    );
  };
}
