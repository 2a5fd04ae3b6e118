import type { TicTacToeState } from "../../games/tictactoe";
import type { Match } from "../../games/match";
import { el } from "../dom";
import { moveTimerBar } from "./timer";

const MARKS = ["X", "O"] as const;

export function renderTicTacToe(body: HTMLElement, match: Match<TicTacToeState, number>): void {
  const { board } = match.state;
  const myMove = match.humanToMove;
  const status = match.outcome ? " " : myMove ? "Your move" : "Their move…";
  const cells = board.map((seat, cell) => {
    const owner = seat === null ? "" : seat === match.mySeat ? " me" : " them";
    const pop = match.lastMove === cell ? " pop" : "";
    return el(
      "button",
      { type: "button", class: `ttt-cell${owner}${pop}`, disabled: seat !== null || !myMove, onclick: () => match.play(cell) },
      seat === null ? null : el("span", { class: "mark" }, MARKS[seat]),
    );
  });
  body.replaceChildren(el("div", { class: "status" }, status), el("div", { class: "ttt" }, cells), moveTimerBar(match));
}
