import { SOCKET_OPEN, type WebSocketConstructor } from "../relay-socket";

const CONNECTING = 0;
const CLOSED = 3;

/** A socket the test plays the server side of. */
export class FakeWebSocket {
  readyState = CONNECTING;
  readonly sent: string[] = [];
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;

  constructor(readonly url: string) {}

  send(text: string): void {
    if (this.readyState !== SOCKET_OPEN) throw new Error("send on a socket that is not open");
    this.sent.push(text);
  }

  close(): void {
    this.serverClose();
  }

  /** The frames this socket carried, parsed. */
  frames(): Record<string, unknown>[] {
    return this.sent.map((text) => JSON.parse(text));
  }

  serverOpen(): void {
    this.readyState = SOCKET_OPEN;
    this.onopen?.({});
  }

  /** Delivers a frame; objects are serialised, strings go as they are. */
  serverSend(frame: unknown): void {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }

  serverClose(): void {
    if (this.readyState === CLOSED) return;
    this.readyState = CLOSED;
    this.onclose?.({});
  }
}

/** A WebSocket constructor that keeps every socket it made, newest last. */
export function fakeWebSocketFactory(): { Impl: WebSocketConstructor; sockets: FakeWebSocket[] } {
  const sockets: FakeWebSocket[] = [];
  class Impl extends FakeWebSocket {
    constructor(url: string) {
      super(url);
      sockets.push(this);
    }
  }
  return { Impl, sockets };
}
