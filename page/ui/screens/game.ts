import { el } from "../dom";
import type { PlayingPhase } from "../phase";
import { header, type HeaderActions } from "./header";

/** The game card: the board is drawn into its body by the phase's renderer. */
export function gameScreen(phase: PlayingPhase, actions: HeaderActions): HTMLElement[] {
  const body = el("div", { class: `body game-${phase.game}` });
  phase.render(body, phase.match);
  return [header(`vs ${phase.opp}`, actions), body];
}
