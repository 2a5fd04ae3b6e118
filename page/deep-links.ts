// Joining an office from outside the card: "quon://join/CODE" links the
// system hands Quon at launch or while it runs, and on the very first run an
// invitation link left on the clipboard.
import type { Host } from "./host";
import { parseJoinLink } from "./net/office";

const firstRunKey = "quon.firstRun";

/** Offers every join link in the list; anything else is ignored without a word. */
export async function handleUrls(urls: unknown, join: (code: string) => Promise<void>): Promise<void> {
  if (!Array.isArray(urls)) return;
  for (const url of urls) {
    const code = typeof url === "string" ? parseJoinLink(url) : null;
    if (code) await join(code);
  }
}

/** The launch URLs, then every later list the host forwards. */
export async function listenForDeepLinks(host: Host, join: (code: string) => Promise<void>): Promise<void> {
  host.onOpenUrls((urls) => void handleUrls(urls, join).catch(() => {}));
  const launched = await host.launchUrls().catch(() => null);
  await handleUrls(launched, join).catch(() => {});
}

/**
 * True once per installation. The mark is stored before anything else so a
 * failure later in the first run is never retried; an unusable store never counts.
 */
export function takeFirstRun(storage: Storage = localStorage): boolean {
  try {
    if (storage.getItem(firstRunKey) !== null) return false;
    storage.setItem(firstRunKey, "1");
    return true;
  } catch {
    return false;
  }
}

/** On the first run only, a join link on the clipboard is offered for joining. */
export async function joinFromClipboard(host: Host, join: (code: string) => Promise<void>, storage?: Storage): Promise<void> {
  if (!takeFirstRun(storage)) return;
  let code: string | null = null;
  try {
    const text = await host.invoke<unknown>("read_clipboard");
    code = typeof text === "string" ? parseJoinLink(text) : null;
  } catch {
    // no clipboard: no join
  }
  if (code) await join(code);
}

/** Start-up's last step: invitations first, then the setup card when no agent is connected. */
export async function takeInvitations(
  host: Host,
  join: (code: string) => Promise<void>,
  showSetupIfNeeded: () => Promise<void>,
  storage?: Storage,
): Promise<void> {
  await listenForDeepLinks(host, join);
  await joinFromClipboard(host, join, storage);
  await showSetupIfNeeded();
}
