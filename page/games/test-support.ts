// Helpers for the games' tests only.
import type { Random, Remote } from "./types";

/** Freezes a state through and through, so any in-place change throws in strict mode. */
export function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const inner of Object.values(value)) deepFreeze(inner);
  }
  return value;
}

/** A random source that gives `values` in order and fails loudly when they run out. */
export function fixedRandom(...values: number[]): Random {
  let i = 0;
  return () => {
    if (i >= values.length) throw new Error(`fixedRandom ran out after ${values.length} values`);
    return values[i++];
  };
}

/** A Remote driven by the test: records what the Match calls and delivers what the test sends. */
export class ScriptedRemote<S, M> implements Remote<S, M> {
  readonly calls: string[] = [];
  readonly sent: M[] = [];
  readonly turns: S[] = [];
  private moveCb: ((move: M) => void) | null = null;
  private flagCb: (() => void) | null = null;
  private goneCb: (() => void) | null = null;

  /** The opponent moves. */
  move(move: M): void {
    this.moveCb?.(move);
  }
  flag(): void {
    this.flagCb?.();
  }
  gone(): void {
    this.goneCb?.();
  }

  yourTurn(state: S): void {
    this.calls.push("yourTurn");
    this.turns.push(state);
  }
  sendMove(move: M): void {
    this.calls.push("sendMove");
    this.sent.push(move);
  }
  sendFlag(): void {
    this.calls.push("sendFlag");
  }
  onMove(cb: (move: M) => void): void {
    this.moveCb = cb;
  }
  onFlag(cb: () => void): void {
    this.flagCb = cb;
  }
  onGone(cb: () => void): void {
    this.goneCb = cb;
  }
  pause(): void {
    this.calls.push("pause");
  }
  resume(): void {
    this.calls.push("resume");
  }
  close(): void {
    this.calls.push("close");
  }
  release(): void {
    this.calls.push("release");
  }
}
