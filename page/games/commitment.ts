// Commit and reveal for simultaneous throws: a throw is sent first as a hash
// over its JSON text and a fresh nonce, and only later in the clear.

/** A fresh nonce: a random version-4 UUID. */
export function newNonce(): string {
  return crypto.randomUUID();
}

/**
 * SHA-256 over the UTF-8 of the move's JSON text, "|" and the nonce, as 64
 * lowercase hex digits. Computed by Web Crypto, off the page's thread.
 */
export async function commitment(move: unknown, nonce: string): Promise<string> {
  const text = `${JSON.stringify(move)}|${nonce}`;
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}
