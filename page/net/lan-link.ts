import { LinkBase } from "./link-base";
import type { LanBridge } from "./lan-bridge";
import { isMessage, type Message } from "./types";

/** A link over one LAN connection; the host frames each message as one line. */
export class LanLink extends LinkBase {
  constructor(
    readonly conn: string,
    private readonly bridge: LanBridge,
    dispose: () => void,
  ) {
    super(dispose);
  }

  send(message: Message): void {
    if (this.closed) return;
    this.bridge.send(this.conn, JSON.stringify(message));
  }

  /** One line from the peer; anything that is not a message is dropped. */
  deliver(line: string): void {
    let value: unknown;
    try {
      value = JSON.parse(line);
    } catch {
      return;
    }
    if (isMessage(value)) this.receive(value);
  }

  protected farewell(): void {
    this.bridge.close(this.conn);
  }
}
