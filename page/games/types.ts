/** 0 moves first (and is white in chess); against a bot the user is always 0. */
export type Seat = 0 | 1;

export type GameId = "tictactoe" | "rps" | "blackjack" | "chess";

/** null while the game goes on. */
export type Outcome = { readonly winner: Seat | "draw" } | null;

/** A result told from the user's side. */
export type Personal = "won" | "lost" | "drew";

/** Uniform numbers in [0, 1). */
export type Random = () => number;

/**
 * A game as pure functions over immutable states. Moves and states are
 * plain JSON values, so two machines applying the same moves agree.
 */
export interface Game<S = unknown, M = unknown> {
  readonly id: GameId;
  /** `seed` is an unsigned integer below 2147483647; only blackjack uses it. */
  newState(seed: number): S;
  turn(state: S): Seat;
  legalMoves(state: S): M[];
  /** Returns a new state; raises for a move not among the legal ones. */
  applyMove(state: S, move: M): S;
  result(state: S): Outcome;
  /** Both seats choose without seeing the other's choice. */
  readonly simultaneous?: boolean;
  /** Replaces the win/lose reading of `result` (blackjack: each seat against the dealer). */
  personal?(state: S, seat: Seat): Personal;
}

/** A move policy for the seat to move. `random` defaults to Math.random. */
export interface Bot<S = unknown, M = unknown> {
  chooseMove(state: S, random?: Random): M;
  thinkDelayMs(random?: Random): number;
}

/** The Match's view of its opponent, whether a local bot or a person over a link. */
export interface Remote<S = unknown, M = unknown> {
  /** The opponent's seat is to move in `state`. */
  yourTurn(state: S): void;
  /** The user made `move`. */
  sendMove(move: M): void;
  /** The user's chess clock ran out. */
  sendFlag(): void;
  onMove(cb: (move: M) => void): void;
  onFlag(cb: () => void): void;
  onGone(cb: () => void): void;
  pause(): void;
  resume(): void;
  /** End for good and tell the opponent. */
  close(): void;
  /** Stop delivering without telling the opponent (a link stays open for a rematch). */
  release(): void;
}

export interface MatchOptions<S = unknown, M = unknown> {
  mySeat?: Seat;
  /** The user's move timer; absent for none. */
  moveMs?: number;
  /** Defaults to the current time in ms modulo 2147483647. */
  seed?: number;
  /** The move made for the user when the move timer runs out; else a random legal move. */
  timeoutMove?: (state: S) => M;
}

export type ForfeitReason = "left" | "timeout";

export function otherSeat(seat: Seat): Seat {
  return seat === 0 ? 1 : 0;
}

/** The error every `applyMove` raises, e.g. "illegal move 4" or "illegal throw lizard". */
export function illegal(kind: "move" | "throw", move: unknown): Error {
  const text = typeof move === "object" && move !== null ? JSON.stringify(move) : String(move);
  return new Error(`illegal ${kind} ${text}`);
}
