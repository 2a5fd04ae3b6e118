// This installation's office code and nearby answer, kept in page storage.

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

/** The nearby-play answer: true for "on", false for "off", null when never answered. */
export function nearbyAnswer(storage: Storage = localStorage): boolean | null {
  try {
    const value = storage.getItem(nearbyKey);
    return value === "on" ? true : value === "off" ? false : null;
  } catch {
    return null;
  }
}
