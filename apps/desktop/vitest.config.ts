import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  define: {
    __MIRN_VENDOR_ORIGIN__: JSON.stringify("https://mirn.example"),
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    setupFiles: ["src/test/setup.ts"],
    // Bounds for a stuck test, not a measure of speed: a loaded two-core
    // machine runs these many times slower than a desktop does.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
