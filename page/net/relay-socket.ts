// The slice of a WebSocket the relay client uses, met by the browser's
// WebSocket, by the `ws` package in Node, and by test fakes.

export const SOCKET_OPEN = 1;

/**
 * Handlers take `never` so that both the browser's and `ws`'s sockets, whose
 * event types differ, fit; the relay client reads only `data` of a message
 * event, which both give as a string for text frames.
 */
export interface RelaySocket {
  readonly readyState: number;
  onopen: ((event: never) => void) | null;
  onmessage: ((event: never) => void) | null;
  onclose: ((event: never) => void) | null;
  onerror: ((event: never) => void) | null;
  send(text: string): void;
  close(): void;
}

export type WebSocketConstructor = new (url: string) => RelaySocket;

export interface SocketMessageEvent {
  data: unknown;
}
