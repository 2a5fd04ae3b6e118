import type { Match } from "../../games/match";
import { el } from "../dom";

/**
 * The user's remaining move time. The drain starts `elapsedMs` into its run,
 * so a redraw (or a resume after a pause) shows where time really stands.
 */
export function moveTimerBar<S, M>(match: Match<S, M>): HTMLElement {
  const track = el("div", { class: "mtimer" });
  if (match.moveMs === null || !match.humanToMove) return track;
  const bar = el("div", { class: "mtimer-bar" });
  // Important inline timing: the bar tells real time, so reduced motion must not cut it short.
  bar.style.setProperty("animation-duration", `${match.moveMs}ms`, "important");
  bar.style.setProperty("animation-delay", `${-match.elapsedMs}ms`, "important");
  track.append(bar);
  return track;
}
