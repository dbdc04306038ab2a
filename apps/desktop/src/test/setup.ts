import { afterEach, beforeEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// Waiting for the screen is bounded by what a loaded machine needs, not by
// how fast a desktop answers.
configure({ asyncUtilTimeout: 30_000 });

// Unit tests reach no network: a test that needs an answer scripts fetch.
beforeEach(() => {
  globalThis.fetch = () => Promise.reject(new TypeError("no network in unit tests"));
});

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
