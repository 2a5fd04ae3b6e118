import { el } from "../dom";
import { dealerLine } from "../boards";
import type { OverPhase } from "../phase";
import { header, type HeaderActions } from "./header";

export interface ResultActions {
  rematch: () => void;
  newGame: () => void;
  changeGame: () => void;
}

/** The one large word of a result, in order of precedence. */
export function resultWord(over: OverPhase): string {
  if (over.timeout === "me") return "You lost on time";
  if (over.timeout === "them") return "You won on time";
  if (over.forfeited) return "They left";
  if (over.result === "won") return "You won";
  if (over.result === "lost") return "You lost";
  return "Draw";
}

function resultLine(over: OverPhase): HTMLElement {
  if (over.dealer && !over.left) return el("div", { class: "result bj-result" }, dealerLine(over.dealer.state, over.dealer.seat));
  return el("div", { class: `result ${over.result}` }, resultWord(over));
}

/** The result card: who won, then Rematch (unless they left), New game and Change game. */
export function resultScreen(over: OverPhase, actions: HeaderActions & ResultActions): HTMLElement[] {
  const rematch =
    !over.left &&
    el(
      "button",
      { class: "btn primary", type: "button", disabled: over.waiting, onclick: actions.rematch },
      over.waiting ? "Waiting…" : "Rematch",
    );
  const newGame = el("button", { class: over.left ? "btn primary" : "btn", type: "button", onclick: actions.newGame }, "New game");
  const changeGame = el("button", { class: "btn", type: "button", onclick: actions.changeGame }, "Change game");
  return [
    header(`vs ${over.opp}`, actions),
    el("div", { class: "body form" }, resultLine(over), el("div", { class: "row" }, rematch, newGame, changeGame)),
  ];
}
