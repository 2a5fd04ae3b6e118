import { defineConfig } from "vitest/config";

// End-to-end tests drive real processes (Chromium, the quon binary under Xvfb,
// the relay). They share ports and displays, so files run one at a time.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
