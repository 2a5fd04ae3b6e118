// The card's state changes as one pure function: (state, event) → (next state,
// effects). The controller feeds events in and carries the effects out; nothing
// here touches the page, the window, timers or the log.
import type { GameId, Seat } from "../games/types";
import type { AnyMatch, ConfirmPhase, NoticePhase, OverPhase, Phase, PlayingPhase, SearchingPhase } from "./phase";

export interface CardState {
  phase: Phase;
  /** The offer shows the full game menu rather than the small pill. */
  offerOpen: boolean;
  /** The host has shown the window and no close has begun since. */
  visible: boolean;
  /** The match whose run-out clock has been dealt with. */
  flagHandled: PlayingPhase | null;
}

export const initialCardState: CardState = { phase: { t: "offer" }, offerOpen: false, visible: false, flagHandled: null };

export type CardEvent =
  | { t: "agentBusy" }
  | { t: "agentIdle" }
  | { t: "playNow" }
  | { t: "showSetup" }
  | { t: "openNearby" }
  | { t: "devStart"; game: GameId }
  | { t: "confirmJoin"; code: string; resolve: (join: boolean) => void }
  | { t: "answerConfirm"; join: boolean }
  | { t: "notice"; text: string }
  | { t: "noticeOver"; notice: NoticePhase }
  | { t: "expandOffer" }
  | { t: "dismiss" }
  | { t: "leaveGame" }
  | { t: "rematch"; over: OverPhase; withPerson: boolean }
  | { t: "searchStarted"; searching: SearchingPhase }
  | { t: "matchFound"; playing: PlayingPhase; via: string; ms: number }
  | { t: "matchOutcome"; playing: PlayingPhase; now: number }
  | { t: "resultDue"; playing: PlayingPhase; personGone?: boolean }
  | { t: "incoming"; playing: PlayingPhase; via: string }
  | { t: "rematchWaiting"; over: OverPhase }
  | { t: "rematchStarted"; over: OverPhase; playing: PlayingPhase }
  | { t: "personLeft"; over: OverPhase }
  | { t: "clockOut"; playing: PlayingPhase; seat: Seat };

export type Effect =
  /** Draws the whole card again and fits the window to it. */
  | { t: "draw" }
  /** Draws, shows the window and plays the entrance; `background` does not wait for the window. */
  | { t: "open"; background?: boolean }
  | { t: "close" }
  | { t: "log"; event: string; fields?: Record<string, unknown> }
  | { t: "answer"; resolve: (join: boolean) => void; join: boolean }
  | { t: "cancelSearch"; cancel: () => void }
  | { t: "animateSearch"; totalMs: number }
  | { t: "search"; game: GameId; opponent?: string }
  | { t: "hangUp" }
  | { t: "stopTick" }
  | { t: "resume"; playing: PlayingPhase }
  | { t: "pause"; match: AnyMatch }
  | { t: "closeMatch"; match: AnyMatch }
  | { t: "releaseMatch"; match: AnyMatch }
  | { t: "noticeTimer"; notice: NoticePhase }
  | { t: "resultTimer"; playing: PlayingPhase }
  | { t: "confetti" }
  | { t: "requestRematch"; over: OverPhase }
  | { t: "flag"; match: AnyMatch }
  | { t: "forfeit"; match: AnyMatch; seat: Seat }
  | { t: "personClockOut"; playing: PlayingPhase; seat: Seat };

export interface Step {
  state: CardState;
  effects: Effect[];
}

/** Whether a search for `game` that has just ended is still the one on screen. */
export function searchWanted(phase: Phase, game: GameId): boolean {
  // Only the tag and game are compared: choosing the same game again may take this result.
  return phase.t === "searching" && phase.game === game;
}

export function transition(state: CardState, event: CardEvent): Step {
  const s = new StepBuilder(state);
  const phase = state.phase;
  switch (event.t) {
    case "agentBusy": {
      if (phase.t === "setup") s.setPhase(phase.paused ?? { t: "offer" });
      if (phase.t === "over" || phase.t === "searching") s.reset();
      const current = s.state.phase;
      if (current.t === "playing") {
        s.emit({ t: "resume", playing: current }, { t: "log", event: "game_resumed", fields: { game: current.game } });
      } else {
        s.state.offerOpen = false;
        s.emit({ t: "log", event: "offer_shown" });
      }
      s.emit({ t: "open" });
      break;
    }

    case "agentIdle":
      if (phase.t === "playing" && phase.human) break;
      if (phase.t === "setup") s.setPhase(phase.paused ?? { t: "offer" });
      if (phase.t === "searching" || phase.t === "over") s.reset();
      if (phase.t === "playing") s.emit({ t: "pause", match: phase.match });
      if (s.state.phase.t === "offer" && state.visible) s.emit({ t: "log", event: "offer_dismissed" });
      s.emit({ t: "close" });
      break;

    case "playNow":
      if (phase.t !== "setup") {
        if (phase.t === "over" || phase.t === "searching" || phase.t === "notice") s.reset();
        if (phase.t === "playing") s.emit({ t: "resume", playing: phase });
        else s.state.offerOpen = true;
      }
      s.emit({ t: "open" });
      break;

    case "showSetup":
      // A bot game waits under the setup card; a person cannot wait, so theirs ends as on Close.
      if (phase.t === "playing" && !phase.match.outcome && !phase.human) s.setPhase({ t: "setup", paused: phase });
      else s.setPhase({ t: "setup", paused: phase.t === "setup" ? phase.paused : undefined });
      if (phase.t === "playing") s.emit({ t: "stopTick" });
      s.emit({ t: "open" });
      break;

    case "openNearby":
      if (gameInPlay(phase)) break;
      s.reset();
      s.setPhase({ t: "nearby" });
      s.emit({ t: "open" });
      break;

    case "devStart":
      s.reset();
      s.emit({ t: "open", background: true }, { t: "search", game: event.game });
      break;

    case "confirmJoin":
      if (gameInPlay(phase)) {
        s.emit({ t: "answer", resolve: event.resolve, join: false });
        break;
      }
      s.reset();
      s.setPhase({ t: "confirm", code: event.code, resolve: event.resolve });
      s.emit({ t: "open", background: true });
      break;

    case "answerConfirm":
      if (phase.t === "confirm") s.answer(phase, event.join);
      break;

    case "notice": {
      if (gameInPlay(phase)) break;
      s.reset();
      const notice: NoticePhase = { t: "notice", text: event.text };
      s.setPhase(notice);
      s.emit({ t: "open" }, { t: "noticeTimer", notice });
      break;
    }

    case "noticeOver":
      // Only the notice that started the timer: a later one gets its own full time.
      if (phase !== event.notice) break;
      s.setPhase({ t: "offer" });
      s.emit({ t: "close" });
      break;

    case "expandOffer":
      s.state.offerOpen = true;
      s.emit({ t: "log", event: "offer_expanded" }, { t: "draw" });
      break;

    case "dismiss":
      if (phase.t === "confirm") {
        s.answer(phase, false);
        break;
      }
      if (phase.t === "nearby") s.setPhase({ t: "offer" });
      if (phase.t === "setup") s.setPhase(phase.paused ?? { t: "offer" });
      if (phase.t === "playing") {
        s.setPhase({ t: "offer" });
        s.emit({ t: "stopTick" });
      }
      if (phase.t === "searching" || phase.t === "over") s.reset();
      s.state.offerOpen = false;
      s.emit({ t: "close" });
      break;

    case "leaveGame":
      s.reset();
      s.emit({ t: "draw" });
      break;

    case "rematch":
      if (event.over.human && event.withPerson) s.emit({ t: "requestRematch", over: event.over });
      else s.emit({ t: "search", game: event.over.game, opponent: event.over.opp });
      break;

    case "searchStarted":
      s.reset();
      s.setPhase(event.searching);
      s.emit(
        { t: "draw" },
        { t: "animateSearch", totalMs: event.searching.plan.total },
        { t: "log", event: "game_started", fields: { game: event.searching.game } },
      );
      break;

    case "matchFound": {
      const { playing } = event;
      if (!searchWanted(phase, playing.game)) break;
      const opponent = playing.human ? "human" : "bot";
      s.emit({ t: "log", event: "match_resolved", fields: { game: playing.game, opponent, via: event.via, ms: event.ms } });
      s.setPhase(playing);
      s.emit({ t: "draw" }, { t: "resume", playing });
      break;
    }

    case "matchOutcome": {
      const { playing } = event;
      if (phase !== playing || !playing.match.outcome) break;
      const result = playing.match.personal ?? "drew";
      const secs = Math.round((event.now - playing.startedAt) / 1000);
      s.emit(
        { t: "stopTick" },
        { t: "log", event: "game_finished", fields: { game: playing.game, result, secs } },
        { t: "resultTimer", playing },
      );
      break;
    }

    case "resultDue": {
      const { playing } = event;
      if (phase !== playing) break;
      const over = overPhase(playing);
      // A person who went after the last move can no longer be asked for a rematch.
      if (event.personGone && playing.human) over.left = true;
      s.emit({ t: "releaseMatch", match: playing.match });
      s.setPhase(over);
      s.emit({ t: "draw" });
      if (over.result === "won" && !over.forfeited) s.emit({ t: "confetti" });
      break;
    }

    case "incoming": {
      // The matchmaker takes challenges only while the card could show them, so
      // at most a search or a pill gives way here; the person's channel is kept.
      const { playing } = event;
      if (phase.t === "searching") s.emit({ t: "cancelSearch", cancel: phase.cancel });
      s.setPhase(playing);
      s.emit(
        { t: "log", event: "match_resolved", fields: { game: playing.game, opponent: "human", via: event.via, ms: 0, incoming: true } },
        { t: "draw" },
        { t: "resume", playing },
      );
      break;
    }

    case "rematchWaiting":
      if (phase !== event.over) break;
      s.setPhase({ ...event.over, waiting: true });
      s.emit({ t: "draw" });
      break;

    case "rematchStarted": {
      const { playing } = event;
      if (phase !== event.over) break;
      s.setPhase(playing);
      s.emit({ t: "log", event: "game_started", fields: { game: playing.game, rematch: true } }, { t: "draw" }, { t: "resume", playing });
      break;
    }

    case "personLeft":
      if (phase !== event.over) break;
      s.setPhase({ ...event.over, left: true, waiting: false });
      s.emit({ t: "draw" });
      break;

    case "clockOut": {
      const { playing, seat } = event;
      if (state.flagHandled === playing) break;
      s.state.flagHandled = playing;
      const match = playing.match;
      if (seat === match.mySeat) s.emit({ t: "flag", match });
      else if (!playing.human) s.emit({ t: "forfeit", match, seat });
      else s.emit({ t: "personClockOut", playing, seat });
      break;
    }
  }
  return { state: s.state, effects: s.effects };
}

/** The result card of a finished match; read before the match is released. */
export function overPhase(playing: PlayingPhase): OverPhase {
  const match = playing.match;
  const over: OverPhase = {
    t: "over",
    game: playing.game,
    opp: playing.opp,
    human: playing.human,
    left: match.opponentLeft,
    forfeited: match.opponentLeft,
    timeout: match.timedOut ?? undefined,
    waiting: false,
    result: match.personal ?? "drew",
  };
  if (playing.game === "blackjack" && !over.left) over.dealer = { state: match.state, seat: match.mySeat };
  return over;
}

/** A game the user can come back to: on screen, or paused under the setup card. */
function gameInPlay(phase: Phase): boolean {
  return phase.t === "playing" || (phase.t === "setup" && phase.paused !== undefined);
}

/** One step's draft: a copy of the state and the effects so far, in order. */
class StepBuilder {
  readonly state: CardState;
  readonly effects: Effect[] = [];

  constructor(state: CardState) {
    this.state = { ...state };
  }

  emit(...effects: Effect[]): void {
    this.effects.push(...effects);
  }

  /**
   * Every change of screen goes through here, so a pending join question is
   * never left unanswered and a match never goes on unseen: it is paused under
   * the setup card, else abandoned (the opponent told).
   */
  setPhase(next: Phase): void {
    const previous = this.state.phase;
    this.state.phase = next;
    if (previous === next) return;
    if (previous.t === "confirm") this.emit({ t: "answer", resolve: previous.resolve, join: false });
    const unseen = previous.t === "playing" ? previous : previous.t === "setup" ? previous.paused : undefined;
    if (!unseen || unseen.match.outcome || unseen === next) return;
    if (next.t === "setup" && next.paused === unseen) {
      if (previous.t === "playing") this.emit({ t: "pause", match: unseen.match });
      return;
    }
    this.emit({ t: "log", event: "game_abandoned", fields: { game: unseen.game } }, { t: "closeMatch", match: unseen.match });
  }

  /** Back to the full game menu, with any search, rematch channel and clock stopped. */
  reset(): void {
    const phase = this.state.phase;
    if (phase.t === "searching") this.emit({ t: "cancelSearch", cancel: phase.cancel });
    this.setPhase({ t: "offer" });
    this.emit({ t: "hangUp" }, { t: "stopTick" });
    this.state.offerOpen = true;
  }

  answer(confirm: ConfirmPhase, join: boolean): void {
    this.emit({ t: "answer", resolve: confirm.resolve, join });
    this.state.phase = { t: "offer" };
    // On "Join" the card stays up for the caller's notice.
    if (!join) this.emit({ t: "close" });
  }
}
