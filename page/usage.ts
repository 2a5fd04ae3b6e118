import type { Host } from "./host";

/**
 * Appends a usage event to the host's local log: {"t", "event", ...fields}
 * as one compact JSON line. Fire and forget: logging never holds up or
 * breaks the caller.
 */
export function logEvent(host: Host, event: string, fields: Record<string, unknown> = {}): void {
  const line = JSON.stringify({ t: new Date().toISOString(), event, ...fields });
  host.invoke("log_event", { line }).catch(() => {});
}
