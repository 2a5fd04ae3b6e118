/** A page store in memory, for tests. */
export function memoryStorage(entries: Record<string, string> = {}): Storage {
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

/** A store that refuses every use, like a webview with storage turned off. */
export const brokenStorage = {
  getItem() {
    throw new Error("store unavailable");
  },
  setItem() {
    throw new Error("store unavailable");
  },
} as unknown as Storage;
