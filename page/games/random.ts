import type { Random } from "./types";

/**
 * Mulberry32. Peers sharing a seed must draw the same numbers bit for bit,
 * so every step stays in wrapping 32-bit arithmetic.
 */
export function seededRandom(seed: number): Random {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A bot's answer delay: a whole number of ms from `minMs` to `maxMs`. */
export function thinkDelay(minMs = 600, maxMs = 2200): (random?: Random) => number {
  return (random = Math.random) => Math.round(minMs + random() * (maxMs - minMs));
}
