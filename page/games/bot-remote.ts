import type { Bot, Remote } from "./types";

/** An opponent played on this machine: answers each turn after a think delay. */
export class BotRemote<S, M> implements Remote<S, M> {
  readonly bot: Bot<S, M>;
  cb: ((move: M) => void) | null = null;
  timer: ReturnType<typeof setTimeout> | null = null;
  /** The state the bot has to answer. */
  pending: S | null = null;

  constructor(bot: Bot<S, M>) {
    this.bot = bot;
  }

  yourTurn(state: S): void {
    this.pending = state;
    this.schedule();
  }

  schedule(): void {
    if (this.timer !== null || this.pending === null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      const state = this.pending;
      this.pending = null;
      if (state !== null && this.cb) this.cb(this.bot.chooseMove(state));
    }, this.bot.thinkDelayMs());
  }

  /** The pending state stays, so `resume` answers it with a fresh delay. */
  pause(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  resume(): void {
    this.schedule();
  }

  release(): void {
    this.pause();
    this.pending = null;
    this.cb = null;
  }

  close(): void {
    this.release();
  }

  onMove(cb: (move: M) => void): void {
    this.cb = cb;
  }

  // A bot never flags and never leaves.
  sendMove(): void {}
  sendFlag(): void {}
  onFlag(): void {}
  onGone(): void {}
}
