// Anonymous feedback and the wager poll, sent to the relay service's small
// HTTP endpoints. Nothing here ever throws: every failure is an answer.
import { relayOrigin } from "../config";
import type { Host } from "../host";
import { logEvent } from "../usage";

export type FeedbackResult = "ok" | "slow" | "error";
export type WagerAnswer = "up" | "down";

const clientVersion = "0.0.1";
const requestTimeoutMs = 8000;
const installIdKey = "quon.installId";
const wagerPollKey = "quon.wagerPoll";

export interface FeedbackClientOptions {
  host: Host;
  /** The host's operating system name, as `host_os` gave it. */
  os: string;
  storage?: Storage;
  /** Defaults to the build's relay service. */
  origin?: string;
  fetchImpl?: typeof fetch;
}

export class FeedbackClient {
  private readonly host: Host;
  private readonly os: string;
  private readonly storage: Storage | null;
  private readonly base: string;
  private readonly fetchImpl: typeof fetch;

  constructor(options: FeedbackClientOptions) {
    this.host = options.host;
    this.os = options.os;
    this.storage = options.storage ?? pageStorage();
    this.base = (options.origin ?? relayOrigin).replace(/\/$/, "") + "/api";
    this.fetchImpl = options.fetchImpl ?? ((input, init) => fetch(input, init));
  }

  wagerAnswer(): WagerAnswer | null {
    try {
      const value = this.storage?.getItem(wagerPollKey);
      return value === "up" || value === "down" ? value : null;
    } catch {
      return null;
    }
  }

  /** Stores, logs and sends the answer; does not wait for the service. */
  voteWager(yes: boolean): void {
    const vote: WagerAnswer = yes ? "up" : "down";
    try {
      this.storage?.setItem(wagerPollKey, vote);
    } catch {
      // the poll then counts as unanswered on the next load
    }
    logEvent(this.host, "wager_poll", { vote });
    void this.postJson("/poll", { id: this.installId(), vote });
  }

  async sendFeedback(text: string): Promise<FeedbackResult> {
    const response = await this.postJson("/feedback", { text, version: clientVersion, os: this.os });
    if (!response) return "error";
    if (response.status === 429) return "slow";
    return response.status >= 200 && response.status <= 299 ? "ok" : "error";
  }

  private async postJson(path: string, body: Record<string, unknown>): Promise<Response | null> {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), requestTimeoutMs);
    try {
      return await this.fetchImpl(this.base + path, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(body),
        signal: abort.signal,
      });
    } catch {
      return null;
    } finally {
      clearTimeout(timer);
    }
  }

  private installId(): string {
    try {
      const stored = this.storage?.getItem(installIdKey);
      if (stored) return stored;
      const id = crypto.randomUUID();
      this.storage?.setItem(installIdKey, id);
      return id;
    } catch {
      return crypto.randomUUID();
    }
  }
}

function pageStorage(): Storage | null {
  try {
    return localStorage;
  } catch {
    return null;
  }
}
