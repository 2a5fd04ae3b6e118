import { describe, expect, it } from "vitest";
import { botFirstNames, pickBotName, recentBotNames } from "./bot-names";

/** A random source that plays back the given numbers, then repeats the last. */
function sequence(...values: number[]) {
  let i = 0;
  return () => values[Math.min(i++, values.length - 1)];
}

const indexOf = (name: string) => (botFirstNames.indexOf(name) + 0.5) / botFirstNames.length;

describe("botFirstNames", () => {
  it("holds 147 distinct names, from Oliver to Vera", () => {
    expect(botFirstNames).toHaveLength(147);
    expect(new Set(botFirstNames).size).toBe(147);
    expect([botFirstNames[0], botFirstNames[8], botFirstNames[66], botFirstNames[146]]).toEqual(["Oliver", "Torvin", "Théo", "Vera"]);
  });
});

describe("pickBotName", () => {
  it("gives no repeat within nine picks even when the source keeps drawing the same name", () => {
    recentBotNames.length = 0;
    // Always tries "Oliver" first, then walks forward through the list.
    const picks: string[] = [];
    for (let n = 0; n < 9; n++) {
      const tries = [0, ...Array.from({ length: n }, (_, k) => (k + 1.5) / 147)];
      picks.push(pickBotName(sequence(...tries)));
    }
    expect(new Set(picks).size).toBe(9);
    expect(picks[0]).toBe("Oliver");
    expect(recentBotNames).toHaveLength(8);
    expect(recentBotNames).toEqual(picks.slice(1));
  });

  it("allows a name again once eight others were given after it", () => {
    recentBotNames.length = 0;
    const first = pickBotName(sequence(indexOf("Vera")));
    for (let k = 1; k <= 8; k++) pickBotName(sequence((k + 0.5) / 147));
    expect(pickBotName(sequence(indexOf("Vera")))).toBe(first);
  });

  it("maps the random number to the list index by floor(random × 147)", () => {
    recentBotNames.length = 0;
    expect(pickBotName(sequence(0.9999))).toBe("Vera");
    expect(pickBotName(sequence(8.5 / 147))).toBe("Torvin");
  });
});
