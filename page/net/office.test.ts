import { describe, expect, it } from "vitest";
import { nearbyAnswer, officeAlphabet, officeCode } from "./office";

function memoryStorage(entries: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(entries));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (key) => map.get(key) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (key) => void map.delete(key),
    setItem: (key, value) => void map.set(key, String(value)),
  };
}

const broken = {
  getItem() {
    throw new Error("store unavailable");
  },
  setItem() {
    throw new Error("store unavailable");
  },
} as unknown as Storage;

describe("officeCode", () => {
  it("answers the stored code as it is", () => {
    expect(officeCode(memoryStorage({ "quon.office": "ABCD9Z" }))).toBe("ABCD9Z");
  });

  it("makes up six characters of the office alphabet and stores them at once", () => {
    const storage = memoryStorage({ "quon.office": "" });
    const draws = [0, 0.999, 0.5, 0.1, 0.9, 0.3];
    const code = officeCode(storage, () => draws.shift()!);
    expect(code).toBe("A9" + officeAlphabet[15] + officeAlphabet[3] + officeAlphabet[27] + officeAlphabet[9]);
    expect(storage.getItem("quon.office")).toBe(code);
    expect(officeCode(storage)).toBe(code);
  });

  it("still answers a code when the store cannot be used", () => {
    expect(officeCode(broken)).toMatch(/^[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{6}$/);
  });
});

describe("nearbyAnswer", () => {
  it.each([
    ["on", true],
    ["off", false],
    ["yes", null],
    [undefined, null],
  ])("reads %s as %s", (value, answer) => {
    expect(nearbyAnswer(memoryStorage(value === undefined ? {} : { "quon.nearby": value }))).toBe(answer);
  });

  it("is unanswered when the store cannot be read", () => {
    expect(nearbyAnswer(broken)).toBeNull();
  });
});
