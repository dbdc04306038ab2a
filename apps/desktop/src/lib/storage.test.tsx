import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import { bumpFindGeneration, findGeneration, requestAutoFind, takeAutoFind } from "./autoFind";
import { LocaleProvider, useLocale } from "./i18n";
import { loadSettings, saveSelectedProject, saveVaultRoot, withVaultRoot } from "./settings";
import { STORAGE_KEYS } from "./storage";
import { activeSubjectFor, rememberSubject } from "./subject";
import { translate } from "./catalogue";
import { deviceLabel, fileManagerLabel, isMacHost, isWindowsHost } from "./device";
import { GUIDE_BASE, SUPPORT_EMAIL, SUPPORT_PAGE, VENDOR_ORIGIN } from "./vendor";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

afterEach(() => vi.unstubAllGlobals());

describe("stored settings", () => {
  it("trims, removes blanks and keeps the locale English", () => {
    saveVaultRoot("  /data/v  ");
    saveSelectedProject(" rossi ");
    localStorage.setItem("mirn.locale", "it");
    expect(loadSettings()).toEqual({ vaultRoot: "/data/v", selectedProjectId: "rossi", locale: "en" });
    expect(localStorage.getItem("mirn.locale")).toBe("en");
    saveVaultRoot("   ");
    expect(localStorage.getItem("mirn.vaultRoot")).toBeNull();
    expect(withVaultRoot({ cmd: "x", args: {} })).toEqual({ cmd: "x", args: {} });
  });

  it("lists the nine keys and their scopes", () => {
    expect(Object.values(STORAGE_KEYS).map((k) => `${k.scope}:${k.key}`)).toEqual([
      "local:mirn.vaultRoot",
      "local:mirn.selectedProjectId",
      "local:mirn.locale",
      "session:mirn.activeSubject.v1",
      "session:mirn.autoFindOnce",
      "session:mirn.findGeneration",
      "session:mirn.findPlanCache.v1",
      "session:mirn.assistiveFind.pending.v1",
      "session:mirn.docReadCache.v1",
    ]);
  });
});

describe("broken storage leaves the interface working", () => {
  const throwing = {
    getItem: () => {
      throw new Error("SecurityError");
    },
    setItem: () => {
      throw new Error("QuotaExceededError");
    },
    removeItem: () => {
      throw new Error("SecurityError");
    },
  };

  it.each<[string, () => void]>([
    ["throws on every access", () => {
      vi.stubGlobal("localStorage", throwing);
      vi.stubGlobal("sessionStorage", throwing);
    }],
    ["cannot even be reached", () => {
      Object.defineProperty(window, "localStorage", { configurable: true, get: () => { throw new Error("denied"); } });
      Object.defineProperty(window, "sessionStorage", { configurable: true, get: () => { throw new Error("denied"); } });
    }],
  ])("storage that %s", (_name, breakIt) => {
    const local = Object.getOwnPropertyDescriptor(window, "localStorage");
    const session = Object.getOwnPropertyDescriptor(window, "sessionStorage");
    breakIt();
    try {
      expect(loadSettings()).toEqual({ vaultRoot: "", selectedProjectId: "", locale: "en" });
      saveVaultRoot("/v");
      saveSelectedProject("");
      rememberSubject("p", { name: "M", status: "on_tree" });
      expect(activeSubjectFor("p")).toBeNull();
      expect(bumpFindGeneration()).toBe(1);
      expect(findGeneration()).toBe(0);
      requestAutoFind();
      expect(takeAutoFind()).toBe(true);
    } finally {
      if (local) Object.defineProperty(window, "localStorage", local);
      if (session) Object.defineProperty(window, "sessionStorage", session);
    }
  });

  it("reads corrupt values as empty", () => {
    sessionStorage.setItem("mirn.activeSubject.v1", "{not json");
    sessionStorage.setItem("mirn.findGeneration", "many");
    expect(activeSubjectFor("p")).toBeNull();
    expect(findGeneration()).toBe(0);
    sessionStorage.setItem("mirn.activeSubject.v1", "[1,2]");
    rememberSubject("p", { name: "M", status: "on_tree" });
    expect(activeSubjectFor("p")?.name).toBe("M");
  });
});

describe("text catalogue", () => {
  it("fills every placeholder and falls back to the key", () => {
    expect(translate("en", "nav.home")).toBe("Home");
    expect(translate("fr", "nav.more")).toBe("More");
    expect(translate("en", "no.such")).toBe("no.such");
    expect(translate("en", "{n} of {n}", { n: 2 })).toBe("2 of 2");
  });

  it("sets the page language and refuses use outside its provider", () => {
    function Probe() {
      const { t, locale } = useLocale();
      return <span>{`${t("common.busy")} ${locale}`}</span>;
    }
    localStorage.setItem("mirn.locale", "de");
    render(<LocaleProvider><Probe /></LocaleProvider>);
    expect(screen.getByText("Working… en")).toBeTruthy();
    expect(document.documentElement.lang).toBe("en");
    expect(localStorage.getItem("mirn.locale")).toBe("en");
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useLocale must be used within LocaleProvider");
  });
});

describe("device wording", () => {
  it.each<[string, string, string, string, boolean, boolean]>([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux x86_64", "this computer", "the file manager", false, false],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", "MacIntel", "this Mac", "Finder", true, false],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Win32", "this PC", "File Explorer", false, true],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", "iPad", "this Mac", "Finder", false, false],
  ])("%s", (ua, platform, device, files, mac, windows) => {
    vi.stubGlobal("navigator", { userAgent: ua, platform });
    expect([deviceLabel(), fileManagerLabel(), isMacHost(), isWindowsHost()]).toEqual([device, files, mac, windows]);
  });
});

describe("vendor addresses", () => {
  it("match the engine's support defaults", () => {
    const settings = readFileSync(resolve(process.cwd(), "../../packages/support/settings.cc"), "utf8");
    const fallback = (name: string) => new RegExp(`"${name}", "([^"]+)"`).exec(settings)?.[1];
    expect(VENDOR_ORIGIN).toBe("https://mirn.example");
    expect(SUPPORT_EMAIL).toBe(fallback("MIRN_SUPPORT_EMAIL"));
    expect(GUIDE_BASE).toBe(fallback("MIRN_GUIDE_BASE"));
    expect(SUPPORT_PAGE).toBe(fallback("MIRN_SUPPORT_PAGE"));
  });
});
