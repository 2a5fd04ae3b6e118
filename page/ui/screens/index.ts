// One screen per phase: what the card holds while the phase lasts.
import type { GameId } from "../../games/types";
import type { Child } from "../dom";
import type { CardPanels } from "../extensions";
import type { OverPhase, Phase } from "../phase";
import { confirmScreen } from "./confirm";
import { gameScreen } from "./game";
import { header, type HeaderActions } from "./header";
import { noticeScreen } from "./notice";
import { gameMenu, offerPill } from "./offer";
import { resultScreen } from "./result";
import { searchScreen } from "./search";

/** What the screens' buttons call on the controller. */
export interface ScreenActions {
  expandOffer(): void;
  dismiss(): void;
  leaveGame(): void;
  start(game: GameId, opponent?: string): void;
  answerConfirm(join: boolean): void;
  rematch(over: OverPhase): void;
}

export function drawScreen(phase: Phase, offerOpen: boolean, actions: ScreenActions, panels: CardPanels | null): Child[] {
  const dismiss = () => actions.dismiss();
  const plain: HeaderActions = {
    feedback: panels ? () => panels.toggleFeedback() : undefined,
    share: panels ? () => panels.toggleShare() : undefined,
    close: dismiss,
  };
  const withBack: HeaderActions = { ...plain, back: () => actions.leaveGame() };

  switch (phase.t) {
    case "offer":
      if (!offerOpen) return offerPill(() => actions.expandOffer(), dismiss);
      return gameMenu(plain, (game) => actions.start(game), panels?.menuStrip() ?? []);
    case "setup":
      return [header("Quon", { close: dismiss }), ...(panels?.setupBody() ?? [])];
    case "nearby":
      return [header("Nearby play", plain), ...(panels?.nearbyBody() ?? [])];
    case "confirm":
      return confirmScreen(phase, plain, (join) => actions.answerConfirm(join));
    case "notice":
      return noticeScreen(phase.text);
    case "searching":
      return searchScreen(phase, withBack);
    case "playing":
      return gameScreen(phase, withBack);
    case "over":
      return resultScreen(phase, {
        ...withBack,
        rematch: () => actions.rematch(phase),
        newGame: () => actions.start(phase.game),
        changeGame: () => actions.leaveGame(),
      });
  }
}
