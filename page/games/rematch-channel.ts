import type { Link } from "../net/types";
import type { Random } from "./types";

/** Seeds and rematch numbers lie in 0 to 2147483646. */
const SEED_RANGE = 2147483647;

export const REMATCH_TIMEOUT_MS = 4000;

export interface RematchCallbacks {
  /** Both sides asked; the agreed seed, the same on both. */
  onBoth(seed: number): void;
  /** The person has gone, or we hung up. */
  onLeft(): void;
  /** Our request got no answer in time. */
  onTimeout(): void;
}

/** The seed both sides derive from their two rematch numbers; XOR makes it symmetric. */
export function rematchSeed(mine: number, theirs: number): number {
  return ((mine ^ theirs) >>> 0) % SEED_RANGE;
}

/**
 * The rematch handshake on the link to one person, across any number of
 * matches: each side that wants a rematch sends a random number, and once
 * both numbers are known both sides hold the same seed without a further
 * message.
 */
export class RematchChannel {
  readonly link: Link;
  readonly onBoth: (seed: number) => void;
  readonly onLeft: () => void;
  readonly onTimeout: () => void;
  /** The person has gone or we hung up; for good. */
  left = false;
  /** Our request is out. */
  waiting = false;
  mine: number | null = null;
  theirs: number | null = null;
  timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    link: Link,
    callbacks: RematchCallbacks,
    private readonly random: Random = Math.random,
  ) {
    this.link = link;
    this.onBoth = callbacks.onBoth;
    this.onLeft = callbacks.onLeft;
    this.onTimeout = callbacks.onTimeout;
    link.onMessage((message) => {
      if (this.left) return;
      if (message.t === "rematch" && typeof message.r === "number" && Number.isFinite(message.r)) {
        this.theirs = message.r;
        this.checkAgreement();
      } else if (message.t === "bye") {
        this.markLeft();
      }
    });
    link.onClose(() => this.markLeft());
  }

  request(timeLimitMs = REMATCH_TIMEOUT_MS): void {
    if (this.left || this.waiting) return;
    this.mine = Math.floor(this.random() * SEED_RANGE);
    this.waiting = true;
    this.link.send({ t: "rematch", r: this.mine });
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!this.waiting) return;
      // A number of theirs that comes after this must not agree with the stale one of ours.
      this.waiting = false;
      this.mine = null;
      this.onTimeout();
    }, timeLimitMs);
    this.checkAgreement();
  }

  /** At the start of each new match on the link. */
  newGame(): void {
    this.cancelTimer();
    this.mine = null;
    this.theirs = null;
    this.waiting = false;
  }

  /** Leaves for good: tells the person and closes the link. */
  hangUp(): void {
    this.cancelTimer();
    if (this.left) return;
    this.markLeft();
    this.link.send({ t: "bye" });
    this.link.close();
  }

  private checkAgreement(): void {
    if (this.mine === null || this.theirs === null) return;
    const seed = rematchSeed(this.mine, this.theirs);
    this.newGame();
    this.onBoth(seed);
  }

  private markLeft(): void {
    if (this.left) return;
    this.left = true;
    this.cancelTimer();
    this.onLeft();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
