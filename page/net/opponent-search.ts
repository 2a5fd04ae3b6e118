// The short race for an opponent: person finders against a time limit, with a
// bot as the fallback. It knows nothing of networks; it is handed its finders.

/** Anything a finder can yield for a person; the "net" finder yields a `Pairing`. */
export interface PersonRecord {
  id: string;
}

export type Finder<P extends PersonRecord = PersonRecord> = (game: string, signal: AbortSignal) => Promise<P | null>;

export type SearchResult<P extends PersonRecord = PersonRecord> =
  { kind: "bot"; name: string } | { kind: "human"; id: string; via: string; peer: P };

export interface SearchOptions<P extends PersonRecord> {
  finders?: Record<string, Finder<P>>;
  timeoutMs?: number;
  botName: () => string;
}

const defaultTimeoutMs = 6000;

export function findOpponent<P extends PersonRecord>(game: string, options: SearchOptions<P>): Promise<SearchResult<P>> {
  const finders = Object.entries(options.finders ?? {});
  const abort = new AbortController();
  return new Promise((resolve) => {
    let settled = false;
    const settle = (result: SearchResult<P>) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      abort.abort();
      resolve(result);
    };
    const settleWithBot = () => {
      if (!settled) settle({ kind: "bot", name: options.botName() });
    };

    const timer = setTimeout(settleWithBot, options.timeoutMs ?? defaultTimeoutMs);
    if (finders.length === 0) {
      settleWithBot();
      return;
    }

    let running = finders.length;
    for (const [via, find] of finders) {
      // A finder that throws or rejects simply found nobody.
      Promise.resolve()
        .then(() => find(game, abort.signal))
        .then(
          (peer) => {
            if (peer) settle({ kind: "human", id: peer.id, via, peer });
          },
          () => undefined,
        )
        .finally(() => {
          running--;
          if (running === 0) settleWithBot();
        });
    }
  });
}
