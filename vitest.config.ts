import { defineConfig } from "vitest/config";

// Page unit tests: fast, no browser, fake timers where time matters.
// A test that needs a DOM says so with `// @vitest-environment happy-dom`.
export default defineConfig({
  define: { __QUON_RELAY_ORIGIN__: JSON.stringify("http://127.0.0.1:8787") },
  test: {
    include: ["page/**/*.test.ts"],
    environment: "node",
  },
});
