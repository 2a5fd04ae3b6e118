// Lint rules for the page, the end-to-end tests, the benchmarks and the scripts.
import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config({ ignores: ["build/", "node_modules/"] }, js.configs.recommended, ...tseslint.configs.recommended, {
  languageOptions: {
    globals: { ...globals.browser, ...globals.node },
  },
  rules: {
    // Moves and states are plain JSON of four different games: the match engine is generic over them.
    "@typescript-eslint/no-explicit-any": "off",
    "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
  },
});
