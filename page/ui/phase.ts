// What the popup card can show, one screen at a time, and the games it offers.
import type { BlackjackState } from "../games/blackjack";
import type { Match } from "../games/match";
import type { GameId, Personal, Seat } from "../games/types";
import type { ChessClock } from "./boards";

export type { ChessClock };

export interface GameEntry {
  id: GameId;
  label: string;
  sub: string;
}

/** The games offered, in menu order. */
export const gameList: readonly GameEntry[] = [
  { id: "rps", label: "Rock Paper Scissors", sub: "Best of 3" },
  { id: "chess", label: "Chess", sub: "3 minute" },
  { id: "tictactoe", label: "Tic-tac-toe", sub: "Classic" },
  { id: "blackjack", label: "Blackjack", sub: "Beat the dealer" },
];

export function isGameId(id: unknown): id is GameId {
  return gameList.some((entry) => entry.id === id);
}

export function gameLabel(id: GameId): string {
  return gameList.find((entry) => entry.id === id)!.label;
}

/** One search's time limit, which is also how long the search bar takes to fill. */
export interface SearchPlan {
  total: number;
}

export function searchPlan(random: () => number = Math.random): SearchPlan {
  return { total: 350 + random() * 150 };
}

export const chessClockStartMs = 180 * 1000;

export function newChessClock(): ChessClock {
  return { ms: [chessClockStartMs, chessClockStartMs] };
}

// The card holds a match of any of the four games.
export type AnyMatch = Match<any, any>;

/** Draws a running match into the game card's body. */
export type BoardRenderer = (body: HTMLElement, match: AnyMatch) => void;

export interface PlayingPhase {
  t: "playing";
  game: GameId;
  opp: string;
  human: boolean;
  /** Milliseconds since the epoch. */
  startedAt: number;
  match: AnyMatch;
  render: BoardRenderer;
  clock?: ChessClock;
}

export interface OverPhase {
  t: "over";
  game: GameId;
  opp: string;
  human: boolean;
  /** The opponent has gone: no rematch is possible. */
  left: boolean;
  /** The match ended because the opponent left it; unlike `left`, never set after the result. */
  forfeited: boolean;
  timeout?: "me" | "them";
  /** A rematch request of ours is out. */
  waiting: boolean;
  dealer?: { state: BlackjackState; seat: Seat };
  result: Personal;
}

export interface SearchingPhase {
  t: "searching";
  game: GameId;
  plan: SearchPlan;
  cancel: () => void;
}

export interface ConfirmPhase {
  t: "confirm";
  code: string;
  resolve: (join: boolean) => void;
}

export interface NoticePhase {
  t: "notice";
  text: string;
}

/** The setup card; a bot game it replaced waits under it, paused, to come back when it closes. */
export interface SetupPhase {
  t: "setup";
  paused?: PlayingPhase;
}

export type Phase = { t: "offer" } | SetupPhase | ConfirmPhase | { t: "nearby" } | NoticePhase | SearchingPhase | PlayingPhase | OverPhase;
