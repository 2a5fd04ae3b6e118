// This installation's office and nearby answer, kept in page storage, and the
// links that invite a colleague into the office.
import { relayOrigin } from "../config";
import type { Host } from "../host";
import { logEvent } from "../usage";

export const officeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
const officeKey = "quon.office";
const nearbyKey = "quon.nearby";

/** The stored office code, or a new 6-character one stored at once. */
export function officeCode(storage: Storage = localStorage, random: () => number = Math.random): string {
  let stored: string | null = null;
  try {
    stored = storage.getItem(officeKey);
  } catch {
    // an unreadable store counts as no code
  }
  if (stored) return stored;
  let code = "";
  for (let i = 0; i < 6; i++) code += officeAlphabet[Math.floor(random() * officeAlphabet.length)];
  saveOffice(code, storage);
  return code;
}

export function saveOffice(code: string, storage: Storage = localStorage): void {
  try {
    storage.setItem(officeKey, code);
  } catch {
    // not kept: the next page load makes up another code
  }
}

/** The invitation page for this office on the relay service. */
export function joinLink(storage: Storage = localStorage, origin: string = relayOrigin): string {
  return origin.replace(/\/$/, "") + "/join/" + officeCode(storage);
}

export function inviteText(link: string): string {
  return "Play quick games with me while our AI agents work: " + link;
}

// Scheme and path exactly as written: a link typed in capitals is not ours.
const deepLinkPattern = /^quon:\/\/join\/([A-Za-z0-9]{4,12})\/?$/;

/** The office code of a "quon://join/CODE" deep link, upper-cased, or null. */
export function parseJoinLink(text: string): string | null {
  const match = deepLinkPattern.exec(text.trim());
  return match ? match[1].toUpperCase() : null;
}

/** What joining an office asks of the card. */
export interface JoinQuestion {
  confirmJoin(code: string): Promise<boolean>;
  notice(text: string): Promise<void> | void;
}

export interface JoinDeps {
  card: JoinQuestion;
  /** The relay transport, when networking started. */
  relay: { setOffice(code: string): void } | null;
  host: Host;
  storage?: Storage;
}

/** Asks, then moves this installation into the office and tells the relay at once. */
export async function joinOffice(code: string, deps: JoinDeps): Promise<void> {
  if (!(await deps.card.confirmJoin(code))) return;
  saveOffice(code, deps.storage);
  deps.relay?.setOffice(code);
  logEvent(deps.host, "office_joined");
  await deps.card.notice("Joined office " + code);
}

/** The nearby-play answer: true for "on", false for "off", null when never answered. */
export function nearbyAnswer(storage: Storage = localStorage): boolean | null {
  try {
    const value = storage.getItem(nearbyKey);
    return value === "on" ? true : value === "off" ? false : null;
  } catch {
    return null;
  }
}

/** The nearby-play preference as the cards see it. */
export class NearbySetting {
  constructor(
    private readonly host: Host,
    private readonly relay: { setNearby(on: boolean): void; readonly where: string | null } | null,
    private readonly storage: Storage = localStorage,
  ) {}

  isOn(): boolean | null {
    return nearbyAnswer(this.storage);
  }

  /** The matching area the relay named, or null. */
  where(): string | null {
    return this.relay?.where ?? null;
  }

  set(on: boolean): void {
    try {
      this.storage.setItem(nearbyKey, on ? "on" : "off");
    } catch {
      // not kept: this page load still tells the relay
    }
    this.relay?.setNearby(on);
    logEvent(this.host, on ? "nearby_on" : "nearby_off");
  }
}
