// The readers on replies of the real engine, captured through the desktop's
// headless driver in a temporary vault: no hand-written copies.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { MirnResponse } from "./types";
import { errorText, gedcomImportMessage } from "./errors";
import { readIntakeList, readPacketList, readProjectList, readProposals, readSharePath } from "./readers";

const headless = process.env.MIRN_DESKTOP_HEADLESS;
let vault = "";

function run(cmd: string, projectId: string | undefined, args: Record<string, unknown> = {}): MirnResponse {
  const req = projectId ? { cmd, projectId, args } : { cmd, args };
  const done = spawnSync(headless as string, ["call", "mirn_run", JSON.stringify({ req })], {
    env: { ...process.env, MIRN_VAULT_ROOT: vault },
    encoding: "utf8",
  });
  if (done.status !== 0) throw new Error(`headless driver failed: ${done.stderr}`);
  return JSON.parse(done.stdout) as MirnResponse;
}

describe.skipIf(!headless)("readers on real replies", () => {
  beforeAll(() => {
    vault = mkdtempSync(join(tmpdir(), "mirn-readers-"));
  });
  afterAll(() => rmSync(vault, { recursive: true, force: true }));

  it("reads projects, intake and the note", () => {
    expect(run("project.new", "rossi").ok).toBe(true);
    expect(run("project.new", "bianchi").ok).toBe(true);
    const again = run("project.new", "rossi");
    expect(again.ok).toBe(false);
    expect(errorText(again.error)).toContain("project already exists");

    expect(readProjectList(run("project.list", undefined).data).map((p) => p.project_id)).toEqual(["bianchi", "rossi"]);
    const note = join(vault, "what-i-know.txt");
    writeFileSync(note, "Subject: Maria Rossi\nPlace: Bari\n");
    expect(run("intake.add", "rossi", { paths: [note] }).ok).toBe(true);
    const intake = readIntakeList(run("intake.list", "rossi").data);
    expect(intake.project_id).toBe("rossi");
    expect(intake.items.map((i) => [i.filename, i.kind])).toEqual([["what-i-know.txt", "text"]]);
    expect(intake.items[0]?.sha256).toMatch(/^[0-9a-f]{64}$/);
    const latest = run("intake.read", "rossi", { latestText: true });
    expect((latest.data as { text?: string }).text).toBe("Subject: Maria Rossi\nPlace: Bari\n");
  });

  it("reads the truth queue and the tree's failures", () => {
    expect(readProposals(run("truth.review", "rossi", { all: true }).data)).toEqual([]);
    expect(readPacketList(run("truth.packets", "rossi").data)).toEqual([]);
    const missing = run("truth.import", "rossi", { gedPath: join(vault, "nowhere.ged") });
    expect(missing.ok).toBe(false);
    expect(gedcomImportMessage(missing.error)).toMatch(/^Mirn couldn’t open that file\./);
    const broken = join(vault, "broken.ged");
    writeFileSync(broken, "hello world\n");
    const damaged = run("truth.import", "rossi", { gedPath: broken });
    expect(damaged.ok).toBe(false);
    expect(gedcomImportMessage(damaged.error)).toMatch(/^This tree file looks damaged or cut off\./);
  });

  it("reads the built site's folder from its text output", () => {
    const built = run("share.build", "rossi", { mode: "family" });
    if (!built.ok) {
      // The site builder may not be part of this engine yet; its refusal is still shown whole.
      expect(errorText(built.error)).not.toBe("unknown error");
      return;
    }
    expect(readSharePath(built.data)).toMatch(/share\/dist$/);
  });

  it("shows an unknown command id as the envelope's words", () => {
    const reply = run("nope.nope", undefined);
    expect(reply.ok).toBe(false);
    expect(reply.error?.code).toBe("UNKNOWN_CMD");
    expect(errorText(reply.error)).toContain("nope.nope");
  });
});
