import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import * as commands from "./commands";
import * as engine from "./engine";
import { BRIDGE_UNAVAILABLE } from "./bridge";
import type { MirnRequest } from "./types";

let bridge: FakeBridge;

beforeEach(() => {
  engine.forgetProjectList();
  bridge = new FakeBridge().install();
});

// Every engine id answers ok with no data unless a test says otherwise.
function answerEverything() {
  for (const id of ENGINE_IDS) bridge.onRun(id, ok(null));
}

const ENGINE_IDS = [
  "project.list",
  "project.new",
  "intake.add",
  "intake.list",
  "intake.read",
  "truth.import",
  "truth.propose",
  "truth.packets",
  "truth.packet",
  "truth.review",
  "truth.approve",
  "truth.reject",
  "share.build",
  "share.deploy",
  "share.accessPlan",
  "share.accessStatus",
  "share.cfCheck",
  "playbook.plan",
  "find.plan",
  "citizenship.checklist",
  "citizenship.status",
  "playbook.run",
  "portal.run",
  "htr.submit",
  "pipeline.run",
  "pipeline.status",
  "pipeline.match",
  "truth.audit-exhibits",
  "truth.propose-candidate",
  "truth.propose-person",
  "tint.annotate",
  "support.pack",
];

type Case = [string, () => Promise<unknown>, Omit<MirnRequest, "args"> & { args: Record<string, unknown> }];

const P = "rossi";
const cases: Case[] = [
  ["listProjects", () => engine.listProjects(), { cmd: "project.list", args: {} }],
  ["createProject", () => engine.createProject(P), { cmd: "project.new", projectId: P, args: {} }],
  ["addToIntake", () => engine.addToIntake(P, ["/a.jpg"]), { cmd: "intake.add", projectId: P, args: { paths: ["/a.jpg"] } }],
  ["listIntake", () => engine.listIntake(P), { cmd: "intake.list", projectId: P, args: {} }],
  ["readLatestText", () => engine.readLatestText(P), { cmd: "intake.read", projectId: P, args: { latestText: true } }],
  ["readIntakeItem", () => engine.readIntakeItem(P, "ab"), { cmd: "intake.read", projectId: P, args: { sha256: "ab" } }],
  ["importGedcom", () => engine.importGedcom(P, "/t.ged"), { cmd: "truth.import", projectId: P, args: { gedPath: "/t.ged" } }],
  ["proposePacket", () => engine.proposePacket(P, "ep_1"), { cmd: "truth.propose", projectId: P, args: { packetId: "ep_1" } }],
  ["listPackets", () => engine.listPackets(P), { cmd: "truth.packets", projectId: P, args: {} }],
  ["loadPacket", () => engine.loadPacket(P, "ep_1"), { cmd: "truth.packet", projectId: P, args: { packetId: "ep_1" } }],
  ["reviewProposals", () => engine.reviewProposals(P), { cmd: "truth.review", projectId: P, args: {} }],
  ["reviewProposals all", () => engine.reviewProposals(P, { all: true }), { cmd: "truth.review", projectId: P, args: { all: true } }],
  [
    "approveProposal",
    () => engine.approveProposal(P, "prop_1", undefined, "tok"),
    { cmd: "truth.approve", projectId: P, args: { proposalId: "prop_1", approvedBy: "human", confirmToken: "tok" } },
  ],
  ["rejectProposal", () => engine.rejectProposal(P, "prop_1"), { cmd: "truth.reject", projectId: P, args: { proposalId: "prop_1" } }],
  ["buildShareSite", () => engine.buildShareSite(P), { cmd: "share.build", projectId: P, args: { mode: "family" } }],
  ["buildShareSite public", () => engine.buildShareSite(P, "public"), { cmd: "share.build", projectId: P, args: { mode: "public" } }],
  ["deployShareSite default", () => engine.deployShareSite(P), { cmd: "share.deploy", projectId: P, args: { dryRun: true, json: true } }],
  [
    "deployShareSite dryRun not exactly false",
    () => engine.deployShareSite(P, { dryRun: undefined, pagesProject: " ", mode: "family", noRebuild: false }),
    { cmd: "share.deploy", projectId: P, args: { dryRun: true, json: true, mode: "family" } },
  ],
  [
    "deployShareSite live",
    () =>
      engine.deployShareSite(P, { dryRun: false, pagesProject: "site", noRebuild: true, allowUngated: true, confirmToken: "t" }),
    {
      cmd: "share.deploy",
      projectId: P,
      args: { dryRun: false, json: true, pagesProject: "site", noRebuild: true, allowUngated: true, confirmToken: "t" },
    },
  ],
  [
    "planAccess",
    () => engine.planAccess({ pagesProject: "site", email: "a@b", emails: [] }),
    { cmd: "share.accessPlan", args: { pagesProject: "site", email: "a@b" } },
  ],
  [
    "planAccess apply",
    () => engine.planAccess({ pagesProject: "site", projectId: P, emails: ["a@b"], apply: true, confirmToken: "t" }),
    { cmd: "share.accessPlan", projectId: P, args: { pagesProject: "site", emails: ["a@b"], apply: true, confirmToken: "t" } },
  ],
  ["getAccessStatus", () => engine.getAccessStatus("site", P), { cmd: "share.accessStatus", projectId: P, args: { pagesProject: "site" } }],
  ["checkCloudflare", () => engine.checkCloudflare(), { cmd: "share.cfCheck", args: {} }],
  ["planPlaybook", () => engine.planPlaybook(P), { cmd: "playbook.plan", projectId: P, args: {} }],
  ["planFind", () => engine.planFind(P), { cmd: "find.plan", projectId: P, args: {} }],
  [
    "buildChecklist",
    () => engine.buildChecklist(P, { pathway: "JS_ADMIN_CONSULATE", authCountry: "", fromFind: true, flagLaw74Fail: true, flagFrCnf: false }),
    { cmd: "citizenship.checklist", projectId: P, args: { pathway: "JS_ADMIN_CONSULATE", fromFind: true, flagLaw74Fail: true } },
  ],
  [
    "setDocumentStatus",
    () => engine.setDocumentStatus(P, { docId: "d1", status: "requested" }),
    { cmd: "citizenship.status", projectId: P, args: { docId: "d1", status: "requested" } },
  ],
  ["runPlaybook", () => engine.runPlaybook(P, { portals: "cassette" }), { cmd: "playbook.run", projectId: P, args: { portals: "cassette" } }],
  [
    "runPortal",
    () => engine.runPortal(P, { portal: "fs", task: "/t.json" }),
    { cmd: "portal.run", projectId: P, args: { portal: "fs", mode: "cassette", task: "/t.json" } },
  ],
  [
    "runPortal live",
    () => engine.runPortal(P, { portal: "antenati", mode: "live", confirmToken: "t" }),
    { cmd: "portal.run", projectId: P, args: { portal: "antenati", mode: "live", confirmToken: "t" } },
  ],
  ["submitHtr", () => engine.submitHtr(P, "/i.png", { person: "@I1@" }), { cmd: "htr.submit", projectId: P, args: { image: "/i.png", person: "@I1@" } }],
  [
    "runPipeline",
    () => engine.runPipeline(P, { images: ["/a"], shas: [], fromIntake: true, withMatch: false, stages: "extract" }),
    { cmd: "pipeline.run", projectId: P, args: { images: ["/a"], fromIntake: true, stages: "extract" } },
  ],
  ["getPipelineStatus", () => engine.getPipelineStatus(P), { cmd: "pipeline.status", projectId: P, args: {} }],
  ["matchPipeline", () => engine.matchPipeline(P, "ab"), { cmd: "pipeline.match", projectId: P, args: { sha: "ab" } }],
  ["auditExhibits", () => engine.auditExhibits(P), { cmd: "truth.audit-exhibits", projectId: P, args: {} }],
  [
    "proposeCandidate",
    () => engine.proposeCandidate(P, "ab", "cand_1"),
    { cmd: "truth.propose-candidate", projectId: P, args: { sha: "ab", candidateId: "cand_1" } },
  ],
  [
    "proposePerson",
    () => engine.proposePerson(P, { name: " Maria Rossi ", place: " Bari ", birthYear: 1890, notes: "  ", force: true }),
    { cmd: "truth.propose-person", projectId: P, args: { name: "Maria Rossi", place: "Bari", birthYear: "1890", force: true } },
  ],
  ["annotateText", () => engine.annotateText("Nato a Bari", { mode: "mock" }), { cmd: "tint.annotate", args: { mode: "mock", text: "Nato a Bari" } }],
  ["annotateText file", () => engine.annotateText("", { file: "/n.txt" }), { cmd: "tint.annotate", args: { file: "/n.txt" } }],
  ["makeSupportPack", () => engine.makeSupportPack({ engineOk: false }), { cmd: "support.pack", args: { engineOk: false } }],
];

describe("engine-call layer", () => {
  it.each(cases)("%s sends its request", async (_name, call, expected) => {
    answerEverything();
    await call();
    expect(bridge.runs()).toEqual([expected]);
  });

  it("sends exactly the 35 ids the interface uses", async () => {
    answerEverything();
    bridge.onRun("truth.packets", ok([{ packet_id: "ep_1", person_refs: ["@I1@"] }]));
    bridge.onRun("truth.review", ok([]));
    for (const [, call] of cases) await call();
    await engine.proposeAllPackets(P);
    const sent = new Set(bridge.runs().map((r) => r.cmd));
    expect([...sent].sort()).toEqual([...ENGINE_IDS].sort());
    // With the three the Secrets screen builds itself, that makes 35; these
    // nine of the desktop's 44 are never sent.
    const neverSent = ["find.open", "citizenship.pathways", "citizenship.auth_regimes", "kg.provisional", "pipeline.retry", "ai.pack", "vault.view", "audit.verify", "wire.demo"];
    expect(sent.size + 3 + neverSent.length).toBe(44);
    for (const id of neverSent) expect(sent.has(id)).toBe(false);
  });

  it("adds the stored vault folder, and none when blank", async () => {
    answerEverything();
    localStorage.setItem("mirn.vaultRoot", "  /data/vault ");
    await engine.listIntake(P);
    localStorage.setItem("mirn.vaultRoot", "   ");
    await engine.listIntake(P);
    expect(bridge.runs().map((r) => r.vaultRoot)).toEqual(["/data/vault", undefined]);
    expect("vaultRoot" in (bridge.runs()[1] as object)).toBe(false);
  });

  it.each([
    ["truth.approve", () => engine.approveProposal(P, "prop_1", "human", undefined), "confirmToken required for truth.approve"],
    ["share.deploy", () => engine.deployShareSite(P, { dryRun: false }), "confirmToken required for live share.deploy"],
    [
      "share.accessPlan",
      () => engine.planAccess({ pagesProject: "s", apply: true }),
      "confirmToken required for share.accessPlan --apply",
    ],
    ["portal.run", () => engine.runPortal(P, { portal: "fs", mode: "live" }), "confirmToken required for live portal.run"],
  ])("a gated %s without a token sends nothing", async (_id, call, message) => {
    answerEverything();
    await expect(call()).rejects.toThrow(message);
    expect(bridge.runs()).toEqual([]);
  });

  it("fails every call with the bridge's absence when there is no shell", async () => {
    delete window.__MIRN_IPC__;
    await expect(engine.listIntake(P)).rejects.toThrow(BRIDGE_UNAVAILABLE);
    await expect(commands.issueConfirmToken()).rejects.toThrow(BRIDGE_UNAVAILABLE);
  });
});

describe("desktop command wrappers", () => {
  it("send absent values as null where the desktop reads them so", async () => {
    for (const name of ["mirn_project_status", "mirn_pick_files", "mirn_platform_ocr", "mirn_preview_stop"]) bridge.on(name, null);
    await commands.getProjectStatus("rossi", "  ");
    await commands.getProjectStatus("rossi", " /v ");
    await commands.pickFiles();
    await commands.recogniseImage({ imagePath: "/s.png" });
    await commands.stopPreview();
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { projectId: "rossi", vaultRoot: null },
      { projectId: "rossi", vaultRoot: "/v" },
      { opts: null },
      { args: { imagePath: "/s.png", imageBase64: null } },
      { path: null },
    ]);
  });

  it("reject with the command's own text", async () => {
    bridge.fail("mirn_open_research_url", "host not allowed: example.org");
    await expect(commands.openResearchUrl("https://example.org")).rejects.toBe("host not allowed: example.org");
  });

  it("share one preview while it starts", async () => {
    const started = bridge.defer<string>("mirn_preview_local_dist");
    bridge.on("mirn_open_local_url", null);
    const first = commands.previewAndOpen("/a/share/dist");
    const second = commands.previewAndOpen("/b/share/dist");
    expect(second).toBe(first);
    started.resolve("http://127.0.0.1:5000/");
    await expect(first).resolves.toBe("http://127.0.0.1:5000/");
    bridge.on("mirn_preview_local_dist", "http://127.0.0.1:5001/");
    await expect(commands.previewAndOpen("/b/share/dist")).resolves.toBe("http://127.0.0.1:5001/");
    expect(bridge.count("mirn_preview_local_dist")).toBe(2);
  });
});

describe("project list cache", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-01T00:00:00Z"));
  });
  afterEach(() => vi.useRealTimers());

  it("keeps a reply for ten seconds after it arrives", async () => {
    bridge.onRun("project.list", ok([]));
    await engine.listProjects();
    vi.advanceTimersByTime(9_000);
    await engine.listProjects();
    expect(bridge.count("mirn_run")).toBe(1);
    vi.advanceTimersByTime(2_000);
    await engine.listProjects();
    expect(bridge.count("mirn_run")).toBe(2);
  });

  it("counts the ten seconds from the reply, and shares a request in flight", async () => {
    const pending = bridge.defer("project.list", { run: true });
    const first = engine.listProjects();
    vi.advanceTimersByTime(30_000);
    const second = engine.listProjects();
    expect(second).toBe(first);
    pending.resolve(ok([]));
    await first;
    vi.advanceTimersByTime(9_999);
    await engine.listProjects();
    expect(bridge.count("mirn_run")).toBe(1);
  });

  it("serves a failed listing too, but retries after a failed call", async () => {
    bridge.onRun("project.list", failed("mirn binary not found"));
    await engine.listProjects();
    await engine.listProjects();
    expect(bridge.count("mirn_run")).toBe(1);
    vi.advanceTimersByTime(10_001);
    bridge.failRun("project.list", "boom");
    await expect(engine.listProjects()).rejects.toBe("boom");
    bridge.onRun("project.list", ok([]));
    await engine.listProjects();
    expect(bridge.count("mirn_run")).toBe(3);
  });

  it("asks again after the vault folder changes or a project is created", async () => {
    bridge.onRun("project.list", ok([])).onRun("project.new", ok({ path: "/v/new" }));
    await engine.listProjects();
    localStorage.setItem("mirn.vaultRoot", "/other");
    await engine.listProjects();
    await engine.createProject("new");
    await engine.listProjects();
    expect(bridge.runs().map((r) => `${r.cmd}@${r.vaultRoot ?? ""}`)).toEqual([
      "project.list@",
      "project.list@/other",
      "project.new@/other",
      "project.list@/other",
    ]);
  });
});

describe("proposeAllPackets", () => {
  const packets = [
    { packet_id: "ep_done", person_refs: ["@I1@"] },
    { packet_id: "ep_hint", person_refs: ["@HINT3@", "@unknown@"] },
    { packet_id: "ep_new", person_refs: ["@I2@"] },
    { packet_id: "ep_bad", person_refs: ["@I3@"] },
  ];

  it("skips proposed and unattached packets and collects failures", async () => {
    bridge.onRun("truth.packets", ok(packets));
    bridge.onRun("truth.review", (req) =>
      req.args.all ? ok([{ proposal_id: "prop_a", evidence_packet_id: "ep_done" }]) : ok([{ proposal_id: "prop_a" }, { proposal_id: "prop_b" }]),
    );
    bridge.onRun("truth.propose", (req) => (req.args.packetId === "ep_bad" ? failed("") : ok({ proposal_id: "prop_b" })));
    await expect(engine.proposeAllPackets(P)).resolves.toEqual({
      proposed: 1,
      skipped: 2,
      pending: 2,
      needsPerson: 1,
      errors: ["ep_bad: truth.propose failed"],
    });
  });

  it("proposes nothing when the existing proposals cannot be listed", async () => {
    bridge.onRun("truth.packets", ok(packets));
    bridge.onRun("truth.review", failed("proposals folder unreadable"));
    bridge.onRun("truth.propose", ok({}));
    await expect(engine.proposeAllPackets(P)).resolves.toEqual({
      proposed: 0,
      skipped: 0,
      pending: 0,
      needsPerson: 0,
      errors: ["proposals folder unreadable"],
    });
    expect(bridge.count("mirn_run")).toBe(2);
  });

  it("stops at a failed packet listing", async () => {
    bridge.onRun("truth.packets", failed(""));
    await expect(engine.proposeAllPackets(P)).resolves.toMatchObject({ errors: ["truth.packets failed"], proposed: 0 });
  });
});
