import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// One setting feeds the interface and the window's content security policy.
const vendorOrigin = process.env.MIRN_VENDOR_ORIGIN || "https://mirn.example";

export default defineConfig({
  plugins: [react()],
  define: {
    __MIRN_VENDOR_ORIGIN__: JSON.stringify(vendorOrigin),
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  build: {
    outDir: process.env.MIRN_UI_OUT_DIR || "dist",
    emptyOutDir: true,
    sourcemap: false,
    target: "es2022",
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
});
