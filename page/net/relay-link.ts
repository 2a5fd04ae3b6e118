import { LinkBase } from "./link-base";
import type { Message } from "./types";

/** The type of the message that ends a relay link; it never reaches subscribers. */
export const FAREWELL = "__close";

/** A link to one peer over one relay channel. */
export class RelayLink extends LinkBase {
  constructor(
    readonly peerId: string,
    private readonly sendRaw: (peerId: string, message: Message) => void,
    onDispose: () => void,
  ) {
    super(onDispose);
  }

  send(message: Message): void {
    if (this.closed) return;
    this.sendRaw(this.peerId, message);
  }

  /** A message the relay forwarded on this link's channel. */
  deliver(data: Message): void {
    this.receive(data);
  }

  protected farewell(): void {
    this.sendRaw(this.peerId, { t: FAREWELL });
  }
}
