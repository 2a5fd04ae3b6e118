import { defineConfig } from "vitest/config";

// The real-client check (scripts/test-agents): the agent CLIs from npm against
// fake model APIs, inside a private network namespace.
export default defineConfig({
  test: {
    include: ["e2e/agents/**/*.check.ts"],
    environment: "node",
    fileParallelism: false,
    reporters: ["verbose"],
    testTimeout: 180_000,
    hookTimeout: 180_000,
  },
});
