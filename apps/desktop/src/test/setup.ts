import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  cleanup();
  delete window.__MIRN_IPC__;
  try {
    window.localStorage.clear();
    window.sessionStorage.clear();
  } catch {
    // a test may have broken storage on purpose
  }
});
