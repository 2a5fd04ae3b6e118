// Turns the agents' busy and idle reports into the card's offer: raised once
// some agent has worked for a few seconds, withdrawn when the last one stops.
import type { Host } from "../host";

export interface ActivityTargets {
  agentBusy(): unknown;
  agentIdle(): unknown;
  devStart(game: string): unknown;
}

export const offerDelayMs = 3000;
/** A busy report older than this no longer counts (a lost "idle", say). */
export const busyExpiryMs = 45 * 60 * 1000;

/** Calls a target without waiting for it, and keeps its failures to itself. */
function fire(call: () => unknown): void {
  try {
    Promise.resolve(call()).catch(() => undefined);
  } catch {
    // a target that throws at once is no concern of the tracker
  }
}

export class AgentActivity {
  /** Source name → page time (ms) of its latest "busy". */
  readonly lastBusy = new Map<string, number>();
  private offerTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly targets: ActivityTargets,
    private readonly now: () => number = Date.now,
  ) {}

  /** Subscribes to the host's "agent" and "dev-start" events; returns the unsubscribe. */
  listen(host: Host): () => void {
    const stops = [
      host.listen("agent", (payload) => {
        if (typeof payload !== "string") return;
        const [state, source = "agent"] = payload.split("|");
        this.report(state, source);
      }),
      host.listen("dev-start", (game) => {
        if (typeof game === "string") fire(() => this.targets.devStart(game));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }

  report(state: string, source: string): void {
    const before = this.anyBusy();
    if (state === "busy") this.lastBusy.set(source, this.now());
    else this.lastBusy.delete(source);
    const after = this.anyBusy();

    if (!before && after) {
      this.offerTimer = setTimeout(() => fire(() => this.targets.agentBusy()), offerDelayMs);
    } else if (before && !after) {
      if (this.offerTimer !== null) clearTimeout(this.offerTimer);
      this.offerTimer = null;
      fire(() => this.targets.agentIdle());
    }
  }

  /** Expiry is judged here only, when a report arrives. */
  private anyBusy(): boolean {
    const now = this.now();
    for (const [source, at] of this.lastBusy) {
      if (now - at > busyExpiryMs) this.lastBusy.delete(source);
    }
    return this.lastBusy.size > 0;
  }
}
