import { describe, expect, it } from "vitest";
import { seededRandom, thinkDelay } from "./random";
import { fixedRandom } from "./test-support";

// Reference values from an independent Mulberry32 written with explicit 32-bit masks.
const VECTORS: [number, number[]][] = [
  [0, [0.26642920868471265, 0.0003297457005828619, 0.2232720274478197, 0.1462021479383111]],
  [1, [0.6270739405881613, 0.002735721180215478, 0.5274470399599522, 0.9810509674716741]],
  [42, [0.6011037519201636, 0.44829055899754167, 0.8524657934904099, 0.6697340414393693]],
  [2147483646, [0.9936443585902452, 0.3810898973606527, 0.3795308177359402, 0.9987986800260842]],
];

describe("seededRandom", () => {
  it.each(VECTORS)("seed %i gives the reference numbers bit for bit", (seed, expected) => {
    const next = seededRandom(seed);
    expect(expected.map(() => next())).toEqual(expected);
  });

  it("keeps to [0, 1) and to wrapping 32-bit arithmetic over a long run", () => {
    const next = seededRandom(2147483646);
    for (let i = 0; i < 10_000; i++) {
      const x = next();
      expect(x >= 0 && x < 1 && Number.isInteger(x * 4294967296)).toBe(true);
    }
  });

  it("gives each generator its own state", () => {
    const a = seededRandom(7);
    const b = seededRandom(7);
    const first = a();
    a();
    expect(b()).toBe(first);
  });
});

describe("thinkDelay", () => {
  it.each([
    [600, 2200, 0, 600],
    [600, 2200, 0.5, 1400],
    [500, 1200, 0.999999, 1200],
    [700, 1800, 0.3333, 1067],
  ])("from %i to %i ms with random %f gives %i ms", (min, max, r, ms) => {
    expect(thinkDelay(min, max)(fixedRandom(r))).toBe(ms);
  });

  it("defaults to 600 to 2200 ms", () => {
    const delay = thinkDelay();
    expect([delay(fixedRandom(0)), delay(fixedRandom(0.999999))]).toEqual([600, 2200]);
  });
});
