import type { Link, Message } from "./types";

/**
 * The part every link shares: subscribers, and the single way to the closed
 * state (`remoteClosed`), so close callbacks run exactly once whichever side
 * ends the link.
 */
export abstract class LinkBase implements Link {
  private readonly msgCbs: ((message: Message) => void)[] = [];
  private readonly closeCbs: (() => void)[] = [];
  private isClosed = false;

  /** `dispose` takes the link out of its transport's table. */
  protected constructor(private readonly dispose: () => void) {}

  get closed(): boolean {
    return this.isClosed;
  }

  abstract send(message: Message): void;

  /** What the other side is told when this side closes. */
  protected abstract farewell(): void;

  onMessage(callback: (message: Message) => void): void {
    this.msgCbs.push(callback);
  }

  onClose(callback: () => void): void {
    this.closeCbs.push(callback);
  }

  close(): void {
    if (this.isClosed) return;
    this.farewell();
    this.remoteClosed();
  }

  /** Ends the link without telling the other side. */
  remoteClosed(): void {
    if (this.isClosed) return;
    this.isClosed = true;
    this.dispose();
    for (const callback of [...this.closeCbs]) callback();
  }

  protected receive(message: Message): void {
    if (this.isClosed) return;
    for (const callback of [...this.msgCbs]) callback(message);
  }
}
