import { beforeEach, describe, expect, it } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "./App";
import { LocaleProvider } from "./lib/i18n";
import { forgetProjectList } from "./lib/engine";
import { FakeBridge, failed, ok } from "./test/fakeBridge";

let bridge: FakeBridge;

beforeEach(() => {
  forgetProjectList();
  bridge = new FakeBridge().install();
  bridge.on("mirn_engine_status", { ok: true, via: "sidecar" });
});

function renderApp() {
  return render(
    <LocaleProvider>
      <App />
    </LocaleProvider>,
  );
}

const navButton = (name: string | RegExp) => within(screen.getByRole("navigation", { name: "Main" })).getByRole("button", { name });

describe("app shell", () => {
  it("clears a stored project the vault no longer holds", async () => {
    localStorage.setItem("mirn.selectedProjectId", "gone");
    bridge.onRun("project.list", ok([{ project_id: "rossi" }]));
    bridge.on("mirn_project_status", { hasPeople: false, pendingProposals: 0 });
    renderApp();
    await waitFor(() => expect(localStorage.getItem("mirn.selectedProjectId")).toBeNull());
    expect(screen.queryByTitle("Selected project")).toBeNull();
    expect(navButton("Documents")).toHaveProperty("disabled", true);
    expect(navButton("Documents").getAttribute("title")).toBe("Create or select a project first");
  });

  it("keeps the stored project when the listing fails", async () => {
    localStorage.setItem("mirn.selectedProjectId", "rossi");
    bridge.onRun("project.list", failed("mirn binary not found (set MIRN_BIN, …)", "", "BINARY_RESOLVE"));
    bridge.on("mirn_project_status", { hasPeople: false, pendingProposals: 2 });
    renderApp();
    await screen.findByRole("button", { name: "Approve (2)" });
    expect(screen.getByTitle("Selected project").textContent).toBe("rossi");
    expect(localStorage.getItem("mirn.selectedProjectId")).toBe("rossi");
    await userEvent.click(navButton("More"));
    expect(screen.queryByRole("button", { name: "Approve" })).toBeNull();
  });

  it("applies only the status answer for the current inputs", async () => {
    localStorage.setItem("mirn.selectedProjectId", "rossi");
    bridge.onRun("project.list", ok([{ project_id: "rossi" }]));
    const first = bridge.defer("mirn_project_status");
    const second = bridge.defer("mirn_project_status");
    renderApp();
    await waitFor(() => expect(bridge.count("mirn_project_status")).toBe(1));
    // A switch to a screen that asks for no status of its own.
    await userEvent.click(navButton("More"));
    await userEvent.click(screen.getByRole("button", { name: "Secrets (SSN vault)" }));
    await waitFor(() => expect(bridge.count("mirn_project_status")).toBe(2));
    await act(async () => second.resolve({ hasPeople: false, pendingProposals: 0 }));
    await act(async () => first.resolve({ hasPeople: true, pendingProposals: 5 }));
    expect(screen.queryByRole("button", { name: "Tree" })).toBeNull();
    expect(navButton("More")).toBeTruthy();
    expect(bridge.calls.filter((c) => c.name === "mirn_project_status").map((c) => c.args)).toEqual([
      { projectId: "rossi", vaultRoot: null },
      { projectId: "rossi", vaultRoot: null },
    ]);
  });

  it("mounts screens once, moves focus to the heading and shows the missing-project banner", async () => {
    bridge.onRun("project.list", ok([]));
    renderApp();
    const home = screen.getByRole("heading", { name: "Home" });
    await userEvent.click(navButton("More"));
    await userEvent.click(screen.getByRole("button", { name: "Secrets (SSN vault)" }));
    expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Secrets" }));
    expect(screen.queryByRole("button", { name: "Tree" })).toBeNull(); // the menu closed
    await userEvent.click(navButton("Home"));
    expect(screen.getByRole("heading", { name: "Home" })).toBe(home);
    expect(screen.queryByRole("alert")).toBeNull();
    await userEvent.click(navButton("More"));
    expect(screen.getByRole("button", { name: "Tree" })).toHaveProperty("disabled", true);
    expect(screen.getAllByRole("heading", { hidden: true, level: 1 }).map((h) => h.textContent)).toEqual(["Home", "Secrets"]);
  });

  it("closes the More menu with Escape and returns focus to its button", async () => {
    localStorage.setItem("mirn.selectedProjectId", "rossi");
    bridge.onRun("project.list", ok([{ project_id: "rossi" }]));
    bridge.on("mirn_project_status", { hasPeople: false, pendingProposals: 0 });
    renderApp();
    const more = navButton("More");
    await userEvent.click(more);
    expect(more.getAttribute("aria-expanded")).toBe("true");
    await userEvent.click(screen.getByRole("button", { name: "Tree" }));
    expect(screen.getByRole("heading", { name: "Tree" })).toBeTruthy();
    await userEvent.click(more);
    await userEvent.keyboard("{Escape}");
    expect(more.getAttribute("aria-expanded")).toBe("false");
    expect(document.activeElement).toBe(more);
  });

  it("shows the people's screens on the bar once the tree has people", async () => {
    localStorage.setItem("mirn.selectedProjectId", "rossi");
    bridge.onRun("project.list", ok([{ project_id: "rossi" }]));
    bridge.on("mirn_project_status", { hasPeople: true, pendingProposals: "3" });
    renderApp();
    await screen.findByRole("button", { name: "Tree" });
    expect(navButton("Approve")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "More" })).toBeNull();
    await userEvent.click(navButton("Share"));
    expect(screen.queryByText("Select a project on Home first.")).toBeNull();
  });
});
