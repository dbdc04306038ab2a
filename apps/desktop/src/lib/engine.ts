// The engine-call layer: one function per engine operation. Each builds a
// request, adds the chosen vault folder and sends it through mirn_run. None of
// them reads the reply; screens use the readers.
import { callRun } from "./commands";
import { allRefsUnknown, readPacketList, readProposals } from "./readers";
import { withVaultRoot } from "./settings";
import type { MirnRequest, MirnResponse } from "./types";

type Args = Record<string, unknown>;

function send(cmd: string, projectId: string | undefined, args: Args): Promise<MirnResponse> {
  const req: MirnRequest = { cmd, args };
  if (projectId !== undefined) req.projectId = projectId;
  return callRun(withVaultRoot(req));
}

function isGiven(value: unknown): boolean {
  if (value === undefined || value === null) return false;
  return typeof value !== "string" || value.trim() !== "";
}

// Optional values go only when given (and, for text, not blank).
function put(args: Args, key: string, value: unknown): void {
  if (isGiven(value)) args[key] = value;
}

// Lists go as a copy, only when non-empty.
function putList(args: Args, key: string, value: readonly unknown[] | undefined): void {
  if (value && value.length > 0) args[key] = [...value];
}

// Switches go only as true.
function putSwitch(args: Args, key: string, value: boolean | undefined): void {
  if (value === true) args[key] = true;
}

function refuse(message: string): Promise<MirnResponse> {
  return Promise.reject(new Error(message));
}

// --- project list cache -------------------------------------------------

export const PROJECT_LIST_TTL_MS = 10_000;

interface CacheEntry {
  key: string;
  expires: number; // Infinity while the request is in flight
  reply: Promise<MirnResponse>;
}

let projectListEntry: CacheEntry | null = null;

export function listProjects(): Promise<MirnResponse> {
  const req = withVaultRoot({ cmd: "project.list", args: {} });
  const key = req.vaultRoot ?? "";
  const current = projectListEntry;
  if (current && current.key === key && current.expires > Date.now()) return current.reply;
  const entry: CacheEntry = { key, expires: Infinity, reply: callRun(req) };
  projectListEntry = entry;
  entry.reply.then(
    () => {
      // A failed listing is served for the same time as a good one.
      if (projectListEntry === entry) entry.expires = Date.now() + PROJECT_LIST_TTL_MS;
    },
    () => {
      if (projectListEntry === entry) projectListEntry = null;
    },
  );
  return entry.reply;
}

export function forgetProjectList(): void {
  projectListEntry = null;
}

export async function createProject(id: string): Promise<MirnResponse> {
  const reply = await send("project.new", id, {});
  if (reply.ok) forgetProjectList();
  return reply;
}

// --- intake -------------------------------------------------------------

export function addToIntake(id: string, paths: readonly string[]): Promise<MirnResponse> {
  return send("intake.add", id, { paths: [...paths] });
}

export function listIntake(id: string): Promise<MirnResponse> {
  return send("intake.list", id, {});
}

export function readLatestText(id: string): Promise<MirnResponse> {
  return send("intake.read", id, { latestText: true });
}

export function readIntakeItem(id: string, sha256: string): Promise<MirnResponse> {
  return send("intake.read", id, { sha256 });
}

// --- truth --------------------------------------------------------------

export function importGedcom(id: string, gedPath: string): Promise<MirnResponse> {
  return send("truth.import", id, { gedPath });
}

export function proposePacket(id: string, packetId: string): Promise<MirnResponse> {
  return send("truth.propose", id, { packetId });
}

export function listPackets(id: string): Promise<MirnResponse> {
  return send("truth.packets", id, {});
}

export function loadPacket(id: string, packetId: string): Promise<MirnResponse> {
  return send("truth.packet", id, { packetId });
}

export function reviewProposals(id: string, options?: { all?: boolean }): Promise<MirnResponse> {
  return send("truth.review", id, options?.all ? { all: true } : {});
}

export function approveProposal(
  id: string,
  proposalId: string,
  approvedBy: string | undefined,
  confirmToken: string | undefined,
): Promise<MirnResponse> {
  if (!confirmToken) return refuse("confirmToken required for truth.approve");
  return send("truth.approve", id, { proposalId, approvedBy: approvedBy || "human", confirmToken });
}

export function rejectProposal(id: string, proposalId: string): Promise<MirnResponse> {
  return send("truth.reject", id, { proposalId });
}

export function auditExhibits(id: string): Promise<MirnResponse> {
  return send("truth.audit-exhibits", id, {});
}

export function proposeCandidate(id: string, sha: string, candidateId: string): Promise<MirnResponse> {
  return send("truth.propose-candidate", id, { sha, candidateId });
}

export interface PersonInput {
  name: string;
  place?: string;
  birthYear?: string | number;
  notes?: string;
  force?: boolean;
}

export function proposePerson(id: string, person: PersonInput): Promise<MirnResponse> {
  const args: Args = { name: person.name.trim() };
  put(args, "place", person.place?.trim());
  put(args, "birthYear", person.birthYear === undefined ? undefined : String(person.birthYear).trim());
  put(args, "notes", person.notes?.trim());
  putSwitch(args, "force", person.force);
  return send("truth.propose-person", id, args);
}

// --- share --------------------------------------------------------------

export function buildShareSite(id: string, mode?: string): Promise<MirnResponse> {
  return send("share.build", id, { mode: mode || "family" });
}

export interface DeployOptions {
  dryRun?: boolean;
  pagesProject?: string;
  mode?: string;
  noRebuild?: boolean;
  allowUngated?: boolean;
  confirmToken?: string;
}

export function deployShareSite(id: string, options: DeployOptions = {}): Promise<MirnResponse> {
  // Anything but an explicit false stays a dry run.
  const dryRun = options.dryRun !== false;
  const args: Args = { dryRun, json: true };
  put(args, "pagesProject", options.pagesProject);
  put(args, "mode", options.mode);
  putSwitch(args, "noRebuild", options.noRebuild);
  putSwitch(args, "allowUngated", options.allowUngated);
  if (!dryRun) {
    if (!options.confirmToken) return refuse("confirmToken required for live share.deploy");
    args.confirmToken = options.confirmToken;
  }
  return send("share.deploy", id, args);
}

export interface AccessPlanOptions {
  pagesProject: string;
  projectId?: string;
  email?: string;
  emails?: string[];
  apply?: boolean;
  confirmToken?: string;
}

export function planAccess(options: AccessPlanOptions): Promise<MirnResponse> {
  const args: Args = { pagesProject: options.pagesProject };
  put(args, "email", options.email);
  putList(args, "emails", options.emails);
  if (options.apply) {
    if (!options.confirmToken) return refuse("confirmToken required for share.accessPlan --apply");
    args.apply = true;
    args.confirmToken = options.confirmToken;
  }
  const project = isGiven(options.projectId) ? options.projectId : undefined;
  return send("share.accessPlan", project, args);
}

export function getAccessStatus(pagesProject: string, id: string): Promise<MirnResponse> {
  return send("share.accessStatus", id, { pagesProject });
}

export function checkCloudflare(): Promise<MirnResponse> {
  return send("share.cfCheck", undefined, {});
}

// --- research -----------------------------------------------------------

export function planPlaybook(id: string): Promise<MirnResponse> {
  return send("playbook.plan", id, {});
}

export function planFind(id: string): Promise<MirnResponse> {
  return send("find.plan", id, {});
}

export const CITIZENSHIP_FLAG_KEYS = [
  "flagNatBeforeBirth",
  "flagMinorIssue",
  "flagMaternal1948",
  "flagLaw74Fail",
  "flagNameMismatch",
  "flagPreferComune",
  "flagBipolarMinor",
  "flagSafeHarbor",
  "flagLaw74Court",
  "flagMinorSezioni",
  "flagApptImpossible",
  "flagRomeCentral",
  "flagNat2yrParentGp",
  "flagComuneAbis",
  "flagBeneficioArt4",
  "flagRiacquisto",
  "flagConsularAbis",
  "flagConsularCap",
  "flagAuBirthPost1986",
  "flagBrDigitalDocReject",
  "flagBrCrcNoInteiroTeor",
  "flagBrNameVariant",
  "flagArNatPost1974",
  "flagArCabaTwoPdf",
  "flagDoLibroExtranjeria",
  "flagDoLibroTranscripcion",
  "flagDoActaUnicaMask",
  "flagVeActaNotDigitized",
  "flagVeConsularDark",
  "flagVePubPaymentFirewall",
  "flagVeNameHispanicization",
  "flagChConv16",
  "flagChNatDecree",
  "flagFrCnf",
  "flagFrEu1191",
  "flagFrAlgeria1962",
  "flagPeOnlineBlocked",
  "flagBeCopieNotExtrait",
  "flagBeEidWall",
  "flagBeArt11ThirdGen",
  "flagBeDual2008",
  "flagMxSideaReject",
  "flagArApostilleSeat",
  "flagArBaPrenotamiSuspended",
] as const;

export type CitizenshipFlag = (typeof CITIZENSHIP_FLAG_KEYS)[number];

export type ChecklistOptions = {
  pathway?: string;
  authCountry?: string;
  authRegime?: string;
  fromFind?: boolean;
} & Partial<Record<CitizenshipFlag, boolean>>;

export function buildChecklist(id: string, options: ChecklistOptions = {}): Promise<MirnResponse> {
  const args: Args = {};
  put(args, "pathway", options.pathway);
  put(args, "authCountry", options.authCountry);
  put(args, "authRegime", options.authRegime);
  putSwitch(args, "fromFind", options.fromFind);
  for (const key of CITIZENSHIP_FLAG_KEYS) putSwitch(args, key, options[key]);
  return send("citizenship.checklist", id, args);
}

export function setDocumentStatus(
  id: string,
  options: { docId?: string; status?: string; note?: string },
): Promise<MirnResponse> {
  const args: Args = {};
  put(args, "docId", options.docId);
  put(args, "status", options.status);
  put(args, "note", options.note);
  return send("citizenship.status", id, args);
}

export function runPlaybook(id: string, options: { portals?: string; only?: string } = {}): Promise<MirnResponse> {
  const args: Args = {};
  put(args, "portals", options.portals);
  put(args, "only", options.only);
  return send("playbook.run", id, args);
}

export function runPortal(
  id: string,
  options: { portal: string; mode?: string; task?: string; confirmToken?: string },
): Promise<MirnResponse> {
  const mode = options.mode || "cassette";
  const args: Args = { portal: options.portal, mode };
  put(args, "task", options.task);
  if (mode === "live") {
    if (!options.confirmToken) return refuse("confirmToken required for live portal.run");
    args.confirmToken = options.confirmToken;
  }
  return send("portal.run", id, args);
}

export function submitHtr(id: string, image: string, options: { person?: string } = {}): Promise<MirnResponse> {
  const args: Args = { image };
  put(args, "person", options.person);
  return send("htr.submit", id, args);
}

export interface PipelineOptions {
  images?: string[];
  shas?: string[];
  fromIntake?: boolean;
  withMatch?: boolean;
  stages?: string;
  jobId?: string;
}

export function runPipeline(id: string, options: PipelineOptions = {}): Promise<MirnResponse> {
  const args: Args = {};
  putList(args, "images", options.images);
  putList(args, "shas", options.shas);
  putSwitch(args, "fromIntake", options.fromIntake);
  putSwitch(args, "withMatch", options.withMatch);
  put(args, "stages", options.stages);
  put(args, "jobId", options.jobId);
  return send("pipeline.run", id, args);
}

export function getPipelineStatus(id: string): Promise<MirnResponse> {
  return send("pipeline.status", id, {});
}

export function matchPipeline(id: string, sha: string): Promise<MirnResponse> {
  return send("pipeline.match", id, { sha });
}

// --- outside tools and support ------------------------------------------

export function annotateText(text: string, options: { mode?: string; file?: string } = {}): Promise<MirnResponse> {
  const args: Args = {};
  put(args, "mode", options.mode);
  if (isGiven(options.file)) args.file = options.file;
  else args.text = text;
  return send("tint.annotate", undefined, args);
}

export function makeSupportPack(options: { via?: string; engineOk?: boolean } = {}): Promise<MirnResponse> {
  const args: Args = {};
  put(args, "via", options.via);
  if (typeof options.engineOk === "boolean") args.engineOk = options.engineOk;
  return send("support.pack", undefined, args);
}

// --- proposing every waiting packet -------------------------------------

export interface ProposeAllResult {
  proposed: number;
  skipped: number;
  pending: number;
  needsPerson: number;
  errors: string[];
}

function replyMessage(reply: MirnResponse, fallback: string): string {
  const message = reply.error?.message;
  return typeof message === "string" && message.trim() !== "" ? message : fallback;
}

// One request at a time. When the existing proposals cannot be listed, it
// stops: proposing blind would queue a second proposal for every packet that
// already has one.
export async function proposeAllPackets(id: string): Promise<ProposeAllResult> {
  const result: ProposeAllResult = { proposed: 0, skipped: 0, pending: 0, needsPerson: 0, errors: [] };
  const packetsReply = await listPackets(id);
  if (!packetsReply.ok) {
    result.errors.push(replyMessage(packetsReply, "truth.packets failed"));
    return result;
  }
  const packets = readPacketList(packetsReply.data);
  const allReply = await reviewProposals(id, { all: true });
  if (!allReply.ok) {
    result.errors.push(replyMessage(allReply, "truth.review failed"));
    return result;
  }
  const proposedPackets = new Set<string>();
  for (const proposal of readProposals(allReply.data)) {
    if (proposal.evidence_packet_id) proposedPackets.add(proposal.evidence_packet_id);
  }
  for (const packet of packets) {
    if (proposedPackets.has(packet.packet_id)) {
      result.skipped += 1;
      continue;
    }
    if (allRefsUnknown(packet.person_refs)) {
      result.needsPerson += 1;
      result.skipped += 1;
      continue;
    }
    const reply = await proposePacket(id, packet.packet_id);
    if (reply.ok) {
      result.proposed += 1;
      proposedPackets.add(packet.packet_id);
    } else {
      result.errors.push(`${packet.packet_id}: ${replyMessage(reply, "truth.propose failed")}`);
    }
  }
  const pendingReply = await reviewProposals(id);
  result.pending = pendingReply.ok ? readProposals(pendingReply.data).length : 0;
  return result;
}
