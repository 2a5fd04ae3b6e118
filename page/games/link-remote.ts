import type { Link, Message } from "../net/types";
import { commitment, newNonce } from "./commitment";
import type { Remote } from "./types";

/**
 * A person on the other end of a link. Turn games send each move as it is
 * made; the simultaneous game commits to a throw by its hash and reveals it
 * only once both commitments are in, so neither side can choose after seeing
 * the other's throw. A reveal that does not match its commitment counts as
 * the person leaving. Only moves and control messages travel, never states.
 */
export class LinkRemote<S = unknown, M = unknown> implements Remote<S, M> {
  readonly link: Link;
  readonly simultaneous: boolean;
  moveCb: ((move: M) => void) | null = null;
  flagCb: (() => void) | null = null;
  goneCb: (() => void) | null = null;
  /** The user's throw this round and its nonce. */
  mine: { move: M; nonce: string } | null = null;
  /** The person's commitment this round. */
  theirCommit: string | null = null;
  /** The user's commitment has been sent. */
  committed = false;
  /** A reveal that came before the person's commitment. */
  pendingReveal: Message | null = null;
  iRevealed = false;
  theyRevealed = false;
  gone = false;
  /** Closed or released: sends nothing more and reports nothing. */
  dead = false;
  // A reveal whose digest is being computed: later reveals of the round are ignored meanwhile.
  private checking = false;
  // The next round's commitment, when it comes while this round's reveal is still being checked.
  private nextCommit: string | null = null;
  // Counts rounds, so that a digest finishing late cannot act on a newer round.
  private round = 0;

  constructor(link: Link, simultaneous: boolean) {
    this.link = link;
    this.simultaneous = simultaneous;
    link.onMessage((message) => this.receive(message));
    link.onClose(() => this.reportGone());
  }

  // The person's time runs on their own machine.
  yourTurn(): void {}
  pause(): void {}
  resume(): void {}

  onMove(cb: (move: M) => void): void {
    this.moveCb = cb;
  }

  onFlag(cb: () => void): void {
    this.flagCb = cb;
  }

  onGone(cb: () => void): void {
    this.goneCb = cb;
    if (this.gone) cb();
  }

  sendMove(move: M): void {
    if (this.dead) return;
    if (!this.simultaneous) {
      this.link.send({ t: "move", move });
      return;
    }
    const nonce = newNonce();
    this.mine = { move, nonce };
    const round = this.round;
    void commitment(move, nonce).then((h) => {
      if (this.dead || round !== this.round) return;
      this.link.send({ t: "commit", h });
      this.committed = true;
      this.tryReveal();
    });
  }

  sendFlag(): void {
    if (!this.dead) this.link.send({ t: "flag" });
  }

  close(): void {
    if (this.dead) return;
    this.dead = true;
    this.link.send({ t: "bye" });
    this.link.close();
  }

  /** Leaves the link open for the rematch channel. */
  release(): void {
    this.dead = true;
  }

  private receive(message: Message): void {
    if (this.dead) return;
    switch (message.t) {
      case "move":
        if (!this.simultaneous) this.moveCb?.(message.move as M);
        break;
      case "commit":
        this.onCommit(message);
        break;
      case "reveal":
        this.onReveal(message);
        break;
      case "flag":
        this.flagCb?.();
        break;
      case "bye":
        this.reportGone();
        break;
    }
  }

  private onCommit(message: Message): void {
    if (!this.simultaneous || typeof message.h !== "string") return;
    if (this.theirCommit !== null) {
      // The person has revealed this round already, so this one opens the next.
      if ((this.checking || this.theyRevealed) && this.nextCommit === null) this.nextCommit = message.h;
      return;
    }
    this.theirCommit = message.h;
    this.tryReveal();
    const held = this.pendingReveal;
    this.pendingReveal = null;
    if (held) this.checkReveal(held);
  }

  private onReveal(message: Message): void {
    if (!this.simultaneous || this.theyRevealed || this.checking) return;
    if (this.theirCommit === null) this.pendingReveal = message;
    else this.checkReveal(message);
  }

  private tryReveal(): void {
    if (!this.mine || !this.committed || this.theirCommit === null || this.iRevealed) return;
    this.iRevealed = true;
    this.link.send({ t: "reveal", move: this.mine.move, nonce: this.mine.nonce });
    this.endRoundIfDone();
  }

  private checkReveal(message: Message): void {
    const expected = this.theirCommit;
    const round = this.round;
    // A reveal without a text nonce cannot match any commitment.
    if (typeof message.nonce !== "string") {
      this.reportGone();
      return;
    }
    this.checking = true;
    void commitment(message.move, message.nonce).then((h) => {
      if (this.dead || round !== this.round) return;
      this.checking = false;
      if (h !== expected) {
        this.reportGone();
        return;
      }
      this.theyRevealed = true;
      this.moveCb?.(message.move as M);
      this.endRoundIfDone();
    });
  }

  private endRoundIfDone(): void {
    if (!this.iRevealed || !this.theyRevealed) return;
    this.round++;
    this.mine = null;
    this.theirCommit = this.nextCommit;
    this.nextCommit = null;
    this.committed = false;
    this.pendingReveal = null;
    this.iRevealed = false;
    this.theyRevealed = false;
  }

  private reportGone(): void {
    if (this.gone || this.dead) return;
    this.gone = true;
    this.goneCb?.();
  }
}
