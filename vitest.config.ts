import { defineConfig } from "vitest/config";

// Page unit tests: fast, no browser, fake timers where time matters.
// A test that needs a DOM says so with `// @vitest-environment happy-dom`.
export default defineConfig({
  test: {
    include: ["page/**/*.test.ts"],
    environment: "node",
  },
});
