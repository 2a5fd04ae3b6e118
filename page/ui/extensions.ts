// What later parts of the card plug into the popup controller: the panels
// (setup and nearby content, share and feedback panels, the strip under the
// game tiles) and games against people. Without them the card offers bots only
// and leaves those screens' bodies empty.
import type { AgentHooks, AgentStatus } from "../agents/agent-hooks";
import type { GameId, Seat } from "../games/types";
import type { Host } from "../host";
import type { Pairing } from "../net/matchmaker";
import type { Finder } from "../net/opponent-search";
import type { Child } from "./dom";
import type { AnyMatch, OverPhase, Phase, PlayingPhase } from "./phase";

/** What the panels may read and ask of the card. */
export interface PanelHost {
  readonly card: HTMLElement;
  readonly host: Host;
  readonly hooks: AgentHooks;
  /** The agents as last reported; the setup card's Connect stores its result here. */
  agents: AgentStatus[];
  phaseKind(): Phase["t"];
  /** Draws the current screen again and fits the window to it. */
  redraw(): void;
  /** Fits the window to the card as it stands. */
  fit(): void;
  dismiss(): Promise<void>;
}

export interface CardPanels {
  /** The setup card's content under its "Quon" header. */
  setupBody(): Child[];
  /** The nearby card's content under its "Nearby play" header. */
  nearbyBody(): Child[];
  /** The strip under the game tiles (nearby question or poll), possibly nothing. */
  menuStrip(): Child[];
  /** The header's "Invite a builder" button. */
  toggleShare(): void;
  /** The header's "Send feedback" button. */
  toggleFeedback(): void;
  /** The card is about to be drawn again: an open share or feedback panel goes with it. */
  dropPanels(): void;
}

/** A person found by a search, or who challenged the user: the matchmaker's pairing. */
export type FoundPerson = Pairing;

/** What games against people may read and ask of the card. */
export interface PeopleHost {
  readonly phase: Phase;
  /** The popup is up and the card could take a challenge now. */
  isAvailable(): boolean;
  /** The change callback every match on the card reports to. */
  onMatchChange(match: AnyMatch): void;
  /** A fresh search for a game, as the menu's tiles start one. */
  start(game: GameId): Promise<void>;
  /** A challenge the user did not search for has started: play it now. */
  incoming(playing: PlayingPhase, via: string): void;
  /** Both sides asked for a rematch: the result card gives way to the new match. */
  rematchStarted(over: OverPhase, playing: PlayingPhase): void;
  /** Our rematch request is out. */
  rematchWaiting(over: OverPhase): void;
  /** The person has gone while the result card is up: no more rematch. */
  personLeft(over: OverPhase): void;
}

export interface PeopleSide {
  /** The finders of one search; `cancel` fires when the user leaves the search. */
  finders(cancel: AbortSignal): Record<string, Finder<FoundPerson>>;
  /** The playing phase of a match against the person a search found. */
  playingPhase(game: GameId, person: FoundPerson): PlayingPhase;
  /** The result card's "Rematch" against a person. */
  requestRematch(over: OverPhase): void;
  /** A person's chess clock ran out on this machine. */
  clockExpired(playing: PlayingPhase, seat: Seat): void;
  /** Whether the last person has gone (or been hung up on) since their match began. */
  personGone(): boolean;
  /** Ends any rematch channel to the last person. */
  hangUp(): void;
  /** Cancels a pending forfeit of a person whose clock ran out. */
  stopGrace(): void;
}
