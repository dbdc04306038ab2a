import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { TreeScreen } from "./Tree";
import { forgetProjectList } from "../lib/engine";
import { LocaleProvider } from "../lib/i18n";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import type { TreeProps } from "./props";

let bridge: FakeBridge;

beforeEach(() => {
  forgetProjectList();
  bridge = new FakeBridge().install();
  bridge.onRun("project.list", ok([{ project_id: "rossi" }, { project_id: "bianchi" }]));
  bridge.on("mirn_project_status", { indiCount: 2 });
  bridge.onRun("share.build", (req) => ok({ path: `/v/${req.projectId}/share/dist`, raw: "x" }));
  bridge.on("mirn_preview_local_dist", "http://127.0.0.1:41000/");
  bridge.on("mirn_open_local_url", null);
  bridge.on("mirn_preview_stop", null);
});

function renderTree(props: Partial<TreeProps> = {}) {
  const all: TreeProps = { projectId: "rossi", onProjectChange: vi.fn(), ...props };
  const tree = (next: Partial<TreeProps>) => (
    <LocaleProvider>
      <TreeScreen {...all} {...next} />
    </LocaleProvider>
  );
  const view = render(tree({}));
  return { again: (next: Partial<TreeProps>) => view.rerender(tree(next)) };
}

describe("Tree", () => {
  it("builds once however often it is pressed, and reopens the last build after a project change", async () => {
    const pending = bridge.defer("mirn_preview_local_dist");
    const tree = renderTree();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Audience" }), "public");
    const build = screen.getByRole("button", { name: "Build & open tree" });
    await userEvent.click(build);
    await userEvent.click(build);
    await act(async () => pending.resolve("http://127.0.0.1:41000/"));
    await screen.findByText("Tree opened in your browser · http://127.0.0.1:41000/");
    expect(bridge.runs().filter((r) => r.cmd === "share.build").map((r) => r.args)).toEqual([{ mode: "public" }]);

    tree.again({ projectId: "bianchi" });
    await userEvent.click(screen.getByRole("button", { name: "Stop preview" }));
    await screen.findByText("Local preview stopped");
    expect(screen.queryByText(/^Opened:/)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Open again" }));
    await screen.findByText("Tree reopened · http://127.0.0.1:41000/");
    expect(bridge.calls.filter((c) => c.name === "mirn_preview_local_dist").map((c) => c.args.path)).toEqual([
      "/v/rossi/share/dist",
      "/v/rossi/share/dist",
    ]);
  });

  it("disables the build for an empty tree only once the count is known", async () => {
    const count = bridge.defer("mirn_project_status");
    renderTree();
    expect(screen.getByRole("button", { name: "Build & open tree" })).toHaveProperty("disabled", false);
    await act(async () => count.resolve({ indiCount: 0 }));
    const build = screen.getByRole("button", { name: "Build & open tree" });
    expect(build).toHaveProperty("disabled", true);
    expect(build.getAttribute("title")).toBe("Add someone to your tree first — import a GEDCOM or approve a find");
    expect(screen.getByRole("heading", { name: "Your tree is empty so far" })).toBeTruthy();
  });

  it("adds the tree hint to a missing tree and clears the folder", async () => {
    bridge.onRun("share.build", failed("truth.ged not found for project rossi"));
    renderTree();
    await userEvent.click(screen.getByRole("button", { name: "Build & open tree" }));
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toContain(
        "Could not build the family site — import your tree (GEDCOM) on Home first",
      ),
    );
    expect(screen.getByRole("button", { name: "Open again" })).toHaveProperty("disabled", true);
  });
});
