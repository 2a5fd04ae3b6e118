import type { Match } from "../../games/match";
import { THROWS, type RpsState, type Throw } from "../../games/rps";
import type { Seat } from "../../games/types";
import { el } from "../dom";
import { moveTimerBar } from "./timer";

const EMOJI: Record<Throw, string> = { rock: "✊", paper: "✋", scissors: "✌️" };
const ROUND_WINS_NEEDED = 2;

/** The round that the last move closed, the user's throw first; null while a round is open. */
function closedRound(match: Match<RpsState, Throw>): [mine: Throw, theirs: Throw] | null {
  if (match.lastMoveBy !== 1 || match.lastMove === null) return null;
  const first = match.prev.picks[0];
  if (first === null) return null;
  return match.mySeat === 0 ? [first, match.lastMove] : [match.lastMove, first];
}

/** Read from the win counts that the closing throw changed, so the rules stay in the game. */
function roundLine(match: Match<RpsState, Throw>): string {
  const gained = (seat: Seat) => match.state.wins[seat] > match.prev.wins[seat];
  if (gained(match.mySeat)) return "You take the round";
  if (gained(match.theirSeat)) return "They take the round";
  return "Tie";
}

function prompt(match: Match<RpsState, Throw>): string {
  if (match.outcome) return " ";
  if (!match.humanToMove) return "Waiting for them…";
  return match.state.round > 1 ? "Pick your next throw" : "Pick your throw";
}

export function renderRps(body: HTMLElement, match: Match<RpsState, Throw>): void {
  const { wins } = match.state;
  const round = closedRound(match);
  // The last round's line would race the result card; the reveal and score tell it.
  const status = round && !match.outcome ? `${roundLine(match)} · ${prompt(match)}` : prompt(match);
  const throws = THROWS.map((pick) =>
    el(
      "button",
      { type: "button", class: "throw", disabled: !match.humanToMove, onclick: () => match.play(pick) },
      el("span", { class: "emoji" }, EMOJI[pick]),
      el("span", { class: "name" }, pick),
    ),
  );
  body.replaceChildren(
    el("div", { class: "rps-score" }, `You ${wins[match.mySeat]} – ${wins[match.theirSeat]} Them`),
    el("div", { class: "rps-reveal pop" }, round ? `${EMOJI[round[0]]}  ${EMOJI[round[1]]}` : " "),
    el("div", { class: "status" }, status),
    el("div", { class: "row" }, throws),
    moveTimerBar(match),
    el("div", { class: "foot" }, `First to ${ROUND_WINS_NEEDED}`),
  );
}
