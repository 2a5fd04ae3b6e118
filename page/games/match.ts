import { otherSeat, type ForfeitReason, type Game, type MatchOptions, type Outcome, type Personal, type Remote, type Seat } from "./types";

/**
 * Runs one game between the user's seat and a Remote: applies moves, enforces
 * turns, keeps the user's move timer (carrying used time across pauses),
 * holds a simultaneous throw, and turns a vanished, flagged or cheating
 * opponent into a forfeit. `onChange` runs synchronously after every change.
 */
export class Match<S = unknown, M = unknown> {
  readonly game: Game<S, M>;
  readonly remote: Remote<S, M>;
  readonly onChange: () => void;
  readonly opts: MatchOptions<S, M>;
  state: S;
  /** The state before the last applied move; equals `state` at the start. */
  prev: S;
  lastMove: M | null = null;
  lastMoveBy: Seat | null = null;
  forfeited: Seat | null = null;
  forfeitReason: ForfeitReason = "left";
  readonly mySeat: Seat;
  readonly theirSeat: Seat;
  readonly moveMs: number | null;
  humanTimer: ReturnType<typeof setTimeout> | null = null;
  /** When the user's current turn began, moved back by the carried time. */
  turnStart: number | null = null;
  /** Time of the user's current turn used before a pause. */
  carried = 0;
  /** Simultaneous games: the user has thrown this round. */
  committed = false;
  /** Simultaneous games in seat 1: the user's throw, held until seat 0's arrives. */
  pending: M | null = null;

  constructor(game: Game<S, M>, remote: Remote<S, M>, onChange: () => void, opts: MatchOptions<S, M> = {}) {
    this.game = game;
    this.remote = remote;
    this.onChange = onChange;
    this.opts = opts;
    this.mySeat = opts.mySeat ?? 0;
    this.theirSeat = otherSeat(this.mySeat);
    this.moveMs = opts.moveMs ?? null;
    this.state = this.prev = game.newState(opts.seed ?? Date.now() % 2147483647);
    // Registered last: a remote may report "gone" at once.
    remote.onMove((move) => this.onRemoteMove(move));
    remote.onGone(() => this.forfeit(this.theirSeat, "left"));
    remote.onFlag(() => this.forfeit(this.theirSeat, "timeout"));
  }

  get outcome(): Outcome {
    if (this.forfeited === null) return this.game.result(this.state);
    return { winner: otherSeat(this.forfeited) };
  }

  get personal(): Personal | null {
    const outcome = this.outcome;
    if (!outcome) return null;
    if (this.forfeited !== null) return this.forfeited === this.mySeat ? "lost" : "won";
    if (this.game.personal) return this.game.personal(this.state, this.mySeat);
    if (outcome.winner === "draw") return "drew";
    return outcome.winner === this.mySeat ? "won" : "lost";
  }

  get simultaneous(): boolean {
    return this.game.simultaneous === true;
  }

  get humanToMove(): boolean {
    if (this.outcome) return false;
    if (this.simultaneous) return !this.committed;
    return this.game.turn(this.state) === this.mySeat;
  }

  get opponentLeft(): boolean {
    return this.forfeited === this.theirSeat && this.forfeitReason === "left";
  }

  get timedOut(): "me" | "them" | null {
    if (this.forfeited === null || this.forfeitReason !== "timeout") return null;
    return this.forfeited === this.mySeat ? "me" : "them";
  }

  get elapsedMs(): number {
    return this.turnStart === null ? 0 : Date.now() - this.turnStart;
  }

  /**
   * The user's move. An illegal move raises before anything is sent, so a
   * faulty caller can never hand the opponent a move we then refuse.
   */
  play(move: M): void {
    if (!this.humanToMove) return;
    const next = this.game.applyMove(this.state, move);
    this.disarmHuman();
    this.carried = 0;
    this.remote.sendMove(move);
    if (this.simultaneous) {
      this.committed = true;
      // In seat 1 the throw waits for seat 0's, which is always applied first.
      if (this.game.turn(this.state) === this.mySeat) this.commit(move, this.mySeat, next);
      else {
        this.pending = move;
        this.onChange();
      }
    } else {
      this.commit(move, this.mySeat, next);
    }
    this.afterApply();
  }

  onRemoteMove(move: M): void {
    if (this.outcome) return;
    // In seat 1 of a simultaneous game the opponent throws for seat 0.
    const seat = this.simultaneous && this.mySeat === 1 ? 0 : this.theirSeat;
    if (this.game.turn(this.state) !== seat) return;
    let next: S;
    try {
      next = this.game.applyMove(this.state, move);
    } catch {
      this.forfeit(this.theirSeat, "left");
      return;
    }
    this.commit(move, seat, next);
    if (seat === 0 && this.pending !== null) {
      const mine = this.pending;
      this.pending = null;
      this.apply(mine, 1);
    }
    this.afterApply();
  }

  apply(move: M, seat: Seat): void {
    this.commit(move, seat, this.game.applyMove(this.state, move));
  }

  /** Hands the opponent its turn; in rps with the user in seat 0 only after the user's throw. */
  afterApply(): void {
    if (!this.outcome && this.game.turn(this.state) === this.theirSeat) this.remote.yourTurn(this.state);
  }

  armHuman(): void {
    this.disarmHuman();
    if (this.moveMs === null || !this.humanToMove) return;
    this.turnStart = Date.now() - this.carried;
    this.humanTimer = setTimeout(
      () => {
        this.humanTimer = null;
        this.carried = 0;
        this.play(this.timeoutMove());
      },
      Math.max(0, this.moveMs - this.carried),
    );
  }

  disarmHuman(): void {
    if (this.humanTimer !== null) clearTimeout(this.humanTimer);
    this.humanTimer = null;
    this.turnStart = null;
  }

  /** Starts or continues play; a fresh match hands the first turn to a seat-0 opponent. */
  resume(): void {
    this.armHuman();
    this.remote.resume();
    this.afterApply();
  }

  pause(): void {
    if (this.humanTimer !== null) this.carried = this.elapsedMs;
    this.disarmHuman();
    this.remote.pause();
  }

  /** Ignored once there is an outcome: a finished result never changes. */
  forfeit(seat: Seat, reason: ForfeitReason = "left"): void {
    if (this.outcome) return;
    this.pause();
    this.forfeited = seat;
    this.forfeitReason = reason;
    this.onChange();
  }

  /** The user's chess clock ran out. */
  flag(): void {
    if (this.outcome) return;
    this.remote.sendFlag();
    this.forfeit(this.mySeat, "timeout");
  }

  close(): void {
    this.pause();
    this.remote.close();
  }

  release(): void {
    this.pause();
    this.remote.release();
  }

  private commit(move: M, seat: Seat, next: S): void {
    this.prev = this.state;
    this.state = next;
    this.lastMove = move;
    this.lastMoveBy = seat;
    if (this.simultaneous && this.game.turn(next) === 0) this.committed = false;
    if (seat === this.theirSeat) this.carried = 0;
    this.armHuman();
    this.onChange();
  }

  private timeoutMove(): M {
    if (this.opts.timeoutMove) return this.opts.timeoutMove(this.state);
    const moves = this.game.legalMoves(this.state);
    return moves[Math.floor(Math.random() * moves.length)];
  }
}
