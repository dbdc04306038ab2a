// Reply readers: the engine's JSON, or the {raw} / {path, raw} objects the
// desktop wraps text output in, become plain records with fixed defaults.
// Pure functions of the value given; they never throw.
import {
  bool,
  cut,
  firstLine,
  isObject,
  isSet,
  list,
  nonEmpty,
  num,
  obj,
  objects,
  splitLines,
  text,
  textItems,
  textOr,
  textOrNull,
  textOrNullKept,
  twoSpace,
  type Obj,
} from "./json";

// --- general readers ----------------------------------------------------

function parseWhole(value: string): unknown {
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return undefined;
  }
}

export function unwrapRaw(data: unknown): unknown {
  const raw = text(data, "raw");
  if (raw === undefined) return data;
  const parsed = parseWhole(raw);
  return parsed === undefined ? data : parsed;
}

// Reads commands that print a summary line before their JSON.
export function jsonFromText(value: unknown): unknown {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  if (trimmed === "") return undefined;
  const whole = parseWhole(trimmed);
  if (whole !== undefined) return whole;
  const lineStart = /\n[[{]/.exec(trimmed);
  if (lineStart) return parseWhole(trimmed.slice(lineStart.index + 1));
  const anywhere = trimmed.search(/[[{]/);
  return anywhere < 0 ? undefined : parseWhole(trimmed.slice(anywhere));
}

export function readJsonData(data: unknown): unknown {
  const value = unwrapRaw(data);
  const source = typeof value === "string" ? value : text(value, "raw");
  if (source === undefined) return value;
  const found = jsonFromText(source);
  return found === undefined ? value : found;
}

export function listFromReply(data: unknown): unknown[] {
  if (Array.isArray(data)) return data;
  const projects = list(data, "projects");
  if (projects) return projects;
  const raw = text(data, "raw");
  if (raw !== undefined) {
    const parsed = parseWhole(raw);
    if (Array.isArray(parsed)) return parsed;
  }
  return [];
}

function written(value: unknown): string {
  const json = twoSpace(value);
  if (json !== undefined) return json;
  try {
    return String(value);
  } catch {
    // A value too deep even for its own conversion.
    return Object.prototype.toString.call(value);
  }
}

export function previewText(value: unknown, limit = 1200): string {
  if (value === undefined || value === null) return "";
  const shown = typeof value === "string" ? value : (text(value, "raw") ?? written(value));
  return shown.length > limit ? `${cut(shown, limit)}…` : shown;
}

export function replyText(data: unknown): string | undefined {
  if (typeof data === "string") return data;
  if (!isObject(data)) return undefined;
  return text(data, "raw") ?? text(data, "path") ?? text(data, "secret_id");
}

// The read value as an object, else the data as an object, else undefined.
function planObject(data: unknown): Obj | undefined {
  const value = readJsonData(data);
  if (isObject(value)) return value;
  return isObject(data) ? data : undefined;
}

// --- projects and intake ------------------------------------------------

export interface ProjectEntry {
  project_id: string;
  created?: string;
}

export function readProjectList(data: unknown): ProjectEntry[] {
  const out: ProjectEntry[] = [];
  for (const item of objects(listFromReply(data))) {
    const id = nonEmpty(item, "project_id");
    if (id === undefined) continue;
    const entry: ProjectEntry = { project_id: id };
    const created = text(item, "created");
    if (created !== undefined) entry.created = created;
    out.push(entry);
  }
  return out;
}

export interface IntakeItem {
  sha256: string;
  filename: string;
  kind: string;
  declared_tier: string;
  notes?: string;
}

export interface IntakeList {
  project_id: string;
  items: IntakeItem[];
}

function intakeRecord(o: Obj): IntakeList {
  const items: IntakeItem[] = [];
  for (const item of objects(list(o, "items"))) {
    if (text(item, "sha256") === undefined && text(item, "filename") === undefined) continue;
    const entry: IntakeItem = {
      sha256: textOr(item, "sha256"),
      filename: textOr(item, "filename"),
      kind: textOr(item, "kind"),
      declared_tier: textOr(item, "declared_tier"),
    };
    const notes = text(item, "notes");
    if (notes !== undefined) entry.notes = notes;
    items.push(entry);
  }
  return { project_id: textOr(o, "project_id"), items };
}

export function readIntakeList(data: unknown): IntakeList {
  const empty: IntakeList = { project_id: "", items: [] };
  if (!isObject(data)) return empty;
  const raw = text(data, "raw");
  if (raw !== undefined && list(data, "items") === undefined) {
    const parsed = parseWhole(raw);
    return isObject(parsed) ? intakeRecord(parsed) : empty;
  }
  return intakeRecord(data);
}

// --- truth --------------------------------------------------------------

export interface ProposalFact {
  tag: string;
  date?: string | null;
  place?: string | null;
}

export interface Proposal {
  proposal_id: string;
  xref: string;
  fact: ProposalFact;
  evidence_packet_id: string;
  status: string;
  approved_by?: string | null;
  rejected_by?: string | null;
  display_name: string;
  creates_indi?: boolean;
}

function keep<K extends string, V>(record: Partial<Record<K, V>>, key: K, value: V | undefined): void {
  if (value !== undefined) record[key] = value;
}

export function readProposals(data: unknown): Proposal[] {
  const unwrapped = unwrapRaw(data);
  const items = Array.isArray(unwrapped) ? unwrapped : listFromReply(data);
  const out: Proposal[] = [];
  for (const item of objects(items)) {
    const id = nonEmpty(item, "proposal_id");
    if (id === undefined) continue;
    const factSource = obj(item, "fact");
    const fact: ProposalFact = { tag: textOr(factSource, "tag") };
    keep(fact, "date", textOrNullKept(factSource, "date"));
    keep(fact, "place", textOrNullKept(factSource, "place"));
    const proposal: Proposal = {
      proposal_id: id,
      xref: textOr(item, "xref"),
      fact,
      evidence_packet_id: textOr(item, "evidence_packet_id"),
      status: textOr(item, "status", "pending"),
      display_name: textOr(item, "display_name"),
    };
    keep(proposal, "approved_by", textOrNullKept(item, "approved_by"));
    keep(proposal, "rejected_by", textOrNullKept(item, "rejected_by"));
    keep(proposal, "creates_indi", bool(item, "creates_indi"));
    out.push(proposal);
  }
  return out;
}

export interface PacketEntry {
  packet_id: string;
  portal?: string;
  status?: string;
  person_refs?: string[];
}

export function readPacketList(data: unknown): PacketEntry[] {
  const out: PacketEntry[] = [];
  for (const item of objects(listFromReply(data))) {
    const id = nonEmpty(item, "packet_id");
    if (id === undefined) continue;
    const entry: PacketEntry = { packet_id: id };
    keep(entry, "portal", text(item, "portal"));
    keep(entry, "status", text(item, "status"));
    const refs = list(item, "person_refs");
    if (refs) entry.person_refs = textItems(refs);
    out.push(entry);
  }
  return out;
}

export interface EvidencePacket {
  packetId: string;
  personRefs: string[];
  claimFact: string;
  claimDate: string | null;
  claimPlace: string | null;
  portal: string | null;
  sourceRef: string | null;
  path: string | null;
  rawJson: string;
}

export function readEvidencePacket(data: unknown): EvidencePacket | null {
  const packet = unwrapRaw(data);
  if (!isObject(packet)) return null;
  const id = nonEmpty(packet, "packet_id");
  if (id === undefined) return null;
  const claim = obj(packet, "claim");
  return {
    packetId: id,
    personRefs: textItems(list(packet, "person_refs")),
    claimFact: textOr(claim, "fact"),
    claimDate: textOrNull(claim, "date"),
    claimPlace: textOrNull(claim, "place"),
    portal: textOrNull(packet, "portal"),
    sourceRef: textOrNull(obj(packet, "source"), "ref"),
    path: textOrNull(packet, "path"),
    rawJson: twoSpace(packet) ?? "",
  };
}

// --- share --------------------------------------------------------------

export function readSharePath(data: unknown): string | null {
  if (typeof data === "string") {
    const line = firstLine(data).trim();
    return line === "" ? null : line;
  }
  if (!isObject(data)) return null;
  const path = text(data, "path");
  if (path !== undefined && path.trim() !== "") return path.trim();
  const raw = text(data, "raw");
  if (raw === undefined) return null;
  const line = firstLine(raw).trim();
  const looksLikeFolder =
    line.startsWith("/") || /^[A-Za-z]:[/\\]/.test(line) || line.includes("MirnVault") || line.includes("share");
  return looksLikeFolder ? line : null;
}

export interface DeployResult {
  url: string | null;
  projectName: string | null;
  dryRun: boolean;
  distDir: string | null;
}

export function parseDeployText(value: unknown): DeployResult {
  const result: DeployResult = { url: null, projectName: null, dryRun: false, distDir: null };
  if (typeof value !== "string") return result;
  for (const line of splitLines(value)) {
    const url = /^\s*url:\s*(\S+)/i.exec(line);
    if (url?.[1]) result.url = url[1];
    const name = /^\s*pages_project:\s*(\S+)/i.exec(line);
    if (name?.[1]) result.projectName = name[1];
    if (/dry_run:\s*true/i.test(line)) result.dryRun = true;
  }
  return result;
}

function trimmedText(o: unknown, key: string): string | null {
  const value = text(o, key);
  return value !== undefined && value.trim() !== "" ? value.trim() : null;
}

export function readDeployResult(data: unknown): DeployResult {
  const value = unwrapRaw(data);
  if (typeof value === "string") return parseDeployText(value);
  if (!isObject(value)) return { url: null, projectName: null, dryRun: false, distDir: null };
  const raw = text(value, "raw");
  if (raw !== undefined && text(value, "url") === undefined && text(value, "project_name") === undefined) {
    return parseDeployText(raw);
  }
  return {
    url: trimmedText(value, "url"),
    projectName: textOrNull(value, "project_name"),
    dryRun: isSet(value, "dry_run"),
    distDir: textOrNull(value, "dist_dir"),
  };
}

export interface AccessPlan {
  url: string | null;
  domain: string | null;
  emails: string[];
  dryRun: boolean;
  jsonPreview: string | null;
}

export function readAccessPlan(data: unknown): AccessPlan {
  const value = unwrapRaw(data);
  if (!isObject(value)) return { url: null, domain: null, emails: [], dryRun: false, jsonPreview: null };
  const domain = textOrNull(value, "domain");
  return {
    url: trimmedText(value, "url") ?? (domain !== null ? `https://${domain}` : null),
    domain,
    emails: textItems(list(value, "emails")),
    dryRun: isSet(value, "dry_run"),
    jsonPreview: twoSpace(value) ?? null,
  };
}

export interface AccessStatus {
  gated: boolean;
  domain: string | null;
  emails: string[];
  localEmails: string[];
  appId: string | null;
  reason: string | null;
}

export function readAccessStatus(data: unknown): AccessStatus {
  const value = unwrapRaw(data);
  if (!isObject(value)) {
    return { gated: false, domain: null, emails: [], localEmails: [], appId: null, reason: null };
  }
  return {
    gated: isSet(value, "gated"),
    domain: textOrNull(value, "domain"),
    emails: textItems(list(value, "emails")),
    localEmails: textItems(list(value, "local_emails")),
    appId: textOrNull(value, "app_id"),
    reason: textOrNull(value, "reason"),
  };
}

const CONNECT_CLOUDFLARE = "Connect Cloudflare before publishing.";

export function readCloudflareCheck(data: unknown): { ok: boolean; hint: string } {
  const value = unwrapRaw(data);
  if (!isObject(value)) return { ok: false, hint: CONNECT_CLOUDFLARE };
  const ok = isSet(value, "ok");
  const hint = trimmedText(value, "hint") ?? (ok ? "Cloudflare looks connected." : CONNECT_CLOUDFLARE);
  return { ok, hint };
}

// --- research -----------------------------------------------------------

export interface PlaybookTask {
  task_id: string;
  portal: string;
}

export interface PlaybookPlan {
  tasks: PlaybookTask[];
  tasksDir: string | null;
  rawPreview: string;
}

export function readPlaybookPlan(data: unknown): PlaybookPlan {
  const source = typeof data === "string" ? data : text(data, "raw");
  const dir = source === undefined ? null : /planned\s*\d+\s*tasks\s*→\s*(\S+)/i.exec(source);
  const value = readJsonData(data);
  const items = Array.isArray(value) ? value : (list(value, "tasks") ?? []);
  const tasks: PlaybookTask[] = [];
  for (const item of objects(items)) {
    const id = nonEmpty(item, "task_id");
    if (id !== undefined) tasks.push({ task_id: id, portal: textOr(item, "portal") });
  }
  const preview = tasks.length > 0 ? twoSpace(items) : twoSpace(value ?? data);
  return { tasks, tasksDir: dir?.[1] ?? null, rawPreview: preview ?? source ?? "" };
}

export interface NextAction {
  id: string;
  title: string;
  why: string;
  yearsWindow: string;
  certificateTypes: string[];
  actions: string[];
  openLinkLabels: string[];
  doneWhen: string;
  antenatiNote: string | null;
  treeTip: string | null;
}

function nonBlankItems(value: unknown): string[] {
  return textItems(value).filter((item) => item.trim() !== "");
}

function noteOrNull(o: unknown, key: string): string | null {
  const value = text(o, key);
  return value !== undefined && value !== "" ? value : null;
}

export function readNextAction(value: unknown): NextAction | null {
  if (!isObject(value)) return null;
  const title = nonEmpty(value, "title");
  if (title === undefined) return null;
  return {
    id: textOr(value, "id"),
    title,
    why: textOr(value, "why"),
    yearsWindow: textOr(value, "years_window"),
    certificateTypes: nonBlankItems(list(value, "certificate_types")),
    actions: nonBlankItems(list(value, "actions")),
    openLinkLabels: nonBlankItems(list(value, "open_link_labels")),
    doneWhen: textOr(value, "done_when"),
    antenatiNote: noteOrNull(value, "antenati_note"),
    treeTip: noteOrNull(value, "tree_tip"),
  };
}

export interface OpenUrl {
  label: string;
  url: string;
  ladder: string;
}

export interface FindSubject {
  name: string;
  surname: string;
  place: string;
  birthYear: number | null;
  birthDate: string | null;
  openUrls: OpenUrl[];
  nextAction: NextAction | null;
}

export interface FindPlan {
  subjectCount: number;
  subjects: FindSubject[];
  note: string | null;
  rawPreview: string;
  playbookDir: string | null;
  nextAction: NextAction | null;
}

function birthYearOf(person: unknown): number | null {
  const n = num(person, "birth_year");
  if (n !== undefined) return n;
  const t = text(person, "birth_year");
  return t !== undefined && /^\d{4}$/.test(t) ? Number(t) : null;
}

function readSubject(subject: Obj): FindSubject {
  const person = obj(subject, "person");
  const place = (text(person, "place") ?? "").trim() || (text(person, "comune_suggestion") ?? "").trim();
  const openUrls: OpenUrl[] = [];
  for (const link of objects(list(subject, "open_urls"))) {
    const url = text(link, "url");
    if (url === undefined || !url.startsWith("https://")) continue;
    openUrls.push({ label: textOr(link, "label", url), url, ladder: textOr(link, "ladder") });
  }
  return {
    name: textOr(person, "name", "Unknown"),
    surname: textOr(person, "surname"),
    place,
    birthYear: birthYearOf(person),
    birthDate: nonEmpty(person, "birth_date") ?? null,
    openUrls,
    nextAction: readNextAction(obj(subject, "next_action")),
  };
}

export function readFindPlan(data: unknown): FindPlan {
  const plan = planObject(data);
  const subjects = objects(list(plan, "subjects")).map(readSubject);
  const last = subjects[subjects.length - 1];
  return {
    subjectCount: subjects.length,
    subjects,
    note: textOrNull(plan, "note"),
    rawPreview: twoSpace(plan ?? data) ?? "",
    playbookDir: textOrNull(obj(plan, "paths"), "playbook_dir"),
    nextAction: readNextAction(obj(plan, "next_action")) ?? last?.nextAction ?? null,
  };
}

export interface PipelineRead {
  sourceSha256: string;
  extractStatus: string | null;
  structureStatus: string | null;
  entities: { kind: string; span: string }[];
  transcriptExcerpt: string;
  ocrWeak: boolean;
}

export function readPipelineReads(data: unknown): PipelineRead[] {
  const out: PipelineRead[] = [];
  for (const read of objects(list(planObject(data), "reads"))) {
    const sha = nonEmpty(read, "source_sha256");
    if (sha === undefined) continue;
    const entities: { kind: string; span: string }[] = [];
    for (const entity of objects(list(read, "entities"))) {
      const span = nonEmpty(entity, "span");
      if (span !== undefined) entities.push({ kind: textOr(entity, "kind", "hint"), span });
    }
    out.push({
      sourceSha256: sha,
      extractStatus: textOrNull(read, "extract_status"),
      structureStatus: textOrNull(read, "structure_status"),
      entities,
      transcriptExcerpt: textOr(read, "transcript_excerpt"),
      ocrWeak: bool(read, "ocr_weak") !== false,
    });
  }
  return out;
}

// --- citizenship --------------------------------------------------------

export function normaliseDocStatus(value: unknown): string {
  const word = typeof value === "string" ? value.trim().toLowerCase() : "";
  switch (word) {
    case "":
    case "needed":
      return "identified";
    case "ordered":
      return "requested";
    case "filed":
    case "submitted":
      return "under_review";
    default:
      return word;
  }
}

export interface AuthRegime {
  id: string;
  label: string;
  instrument: string;
  instrumentDocId: string | null;
  country: string;
  forced: boolean;
  overlayNote: string;
  detail: string;
}

export interface CitizenshipDocument {
  docId: string;
  title: string;
  requirement: string;
  apostille: boolean;
  authRegime: string;
  translation: string;
  filingGrade: boolean;
  status: string;
  statusNote: string;
}

export interface CitizenshipPlan {
  schemaVersion: number;
  authRegime: AuthRegime | null;
  pathwayId: string;
  pathwayTitle: string;
  venue: string;
  adminHalt: boolean;
  redFlags: { code: string; title: string; detail: string; suggestedPathway: string | null; haltAdmin: boolean }[];
  softFlags: { code: string; title: string; uiPosture: string }[];
  documents: CitizenshipDocument[];
  stages: { step: number; title: string; doneWhen: string }[];
  foreignIusSoliGuides: {
    country: string;
    label: string;
    model: string;
    primaryProof: string;
    packTip: string;
    conditionalGate: { code: string; require: string } | null;
  }[];
  note: string;
  disclaimer: string;
  paths: { playbookDir: string; citizenshipMd: string };
  findSubjectCount: number;
}

function readAuthRegime(value: unknown): AuthRegime | null {
  if (!isObject(value) || text(value, "id") === undefined) return null;
  return {
    id: textOr(value, "id"),
    label: textOr(value, "label"),
    instrument: textOr(value, "instrument"),
    instrumentDocId: textOrNull(value, "instrument_doc_id"),
    country: textOr(value, "country"),
    forced: isSet(value, "forced"),
    overlayNote: textOr(value, "overlay_note"),
    detail: textOr(value, "detail"),
  };
}

export function readCitizenshipPlan(data: unknown): CitizenshipPlan {
  const plan = planObject(data);
  const pathway = obj(plan, "pathway");
  const triage = obj(plan, "triage");
  const paths = obj(plan, "paths");
  return {
    schemaVersion: num(plan, "schema_version") ?? 1,
    authRegime: readAuthRegime(obj(plan, "auth_regime")),
    pathwayId: textOr(pathway, "id"),
    pathwayTitle: textOr(pathway, "title"),
    venue: textOr(pathway, "venue"),
    adminHalt: isSet(triage, "admin_halt"),
    redFlags: objects(list(triage, "red_flags")).map((flag) => ({
      code: textOr(flag, "code"),
      title: textOr(flag, "title"),
      detail: textOr(flag, "detail"),
      suggestedPathway: textOrNull(flag, "suggested_pathway"),
      haltAdmin: isSet(flag, "halt_admin"),
    })),
    softFlags: objects(list(triage, "soft_flags")).map((flag) => ({
      code: textOr(flag, "code"),
      title: textOr(flag, "title"),
      uiPosture: textOr(flag, "ui_posture"),
    })),
    documents: objects(list(plan, "documents")).map((doc) => ({
      docId: textOr(doc, "doc_id"),
      title: textOr(doc, "title"),
      requirement: textOr(doc, "requirement"),
      apostille: isSet(doc, "apostille"),
      authRegime: textOr(doc, "auth_regime"),
      translation: textOr(doc, "translation"),
      filingGrade: isSet(doc, "filing_grade"),
      status: normaliseDocStatus(text(doc, "status")),
      statusNote: textOr(doc, "status_note"),
    })),
    stages: objects(list(plan, "stages")).map((stage) => ({
      step: num(stage, "step") ?? 0,
      title: textOr(stage, "title"),
      doneWhen: textOr(stage, "done_when"),
    })),
    foreignIusSoliGuides: objects(list(obj(plan, "foreign_ius_soli_guides"), "countries")).map((guide) => {
      const gate = obj(guide, "conditional_gate");
      return {
        country: textOr(guide, "country"),
        label: textOr(guide, "label"),
        model: textOr(guide, "model"),
        primaryProof: textOr(guide, "primary_proof"),
        packTip: textOr(guide, "pack_tip"),
        conditionalGate: gate ? { code: textOr(gate, "code"), require: textOr(gate, "require") } : null,
      };
    }),
    note: textOr(plan, "note"),
    disclaimer: textOr(triage, "disclaimer"),
    paths: { playbookDir: textOr(paths, "playbook_dir"), citizenshipMd: textOr(paths, "citizenship_md") },
    findSubjectCount: num(obj(plan, "find_context"), "subject_count") ?? 0,
  };
}

// --- runs ---------------------------------------------------------------

export interface PlaybookRun {
  packetCount: number;
  lines: string[];
  summary: string;
}

export function readPlaybookRun(data: unknown): PlaybookRun {
  const source = typeof data === "string" ? data : (text(data, "raw") ?? previewText(data));
  const lines = splitLines(source)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const counted = /cassette run:\s*(\d+)\s*evidence/i.exec(source);
  const packetCount = counted?.[1]
    ? Number(counted[1])
    : lines.filter((line) => line.includes("→") || line.includes("ep_")).length;
  const summary = lines.length > 0 ? lines.slice(0, 12).join("\n") : cut(source, 800);
  return { packetCount, lines, summary };
}

export interface PortalRun {
  packetId: string | null;
  packetPath: string | null;
  mode: string | null;
  jsonPreview: string | null;
}

function previewOrNull(data: unknown): string | null {
  const shown = previewText(data);
  return shown === "" ? null : shown;
}

export function readPortalRun(data: unknown): PortalRun {
  const value = readJsonData(data);
  if (!isObject(value)) return { packetId: null, packetPath: null, mode: null, jsonPreview: previewOrNull(data) };
  return {
    packetId: textOrNull(value, "packet_id"),
    packetPath: textOrNull(value, "packet_path"),
    mode: textOrNull(value, "mode"),
    jsonPreview: twoSpace(value) ?? null,
  };
}

export interface HtrSubmit {
  jobId: string | null;
  packetId: string | null;
  mode: string | null;
  transcriptPreview: string | null;
  jsonPreview: string | null;
}

export function readHtrSubmit(data: unknown): HtrSubmit {
  const value = readJsonData(data);
  if (!isObject(value)) {
    return { jobId: null, packetId: null, mode: null, transcriptPreview: null, jsonPreview: previewOrNull(data) };
  }
  const transcript = text(value, "transcript");
  return {
    jobId: textOrNull(value, "job_id"),
    packetId: textOrNull(value, "packet_id"),
    mode: textOrNull(value, "mode"),
    transcriptPreview: transcript === undefined ? null : cut(transcript, 240),
    jsonPreview: twoSpace(value) ?? null,
  };
}

export interface TintAnnotate {
  mode: string | null;
  entityCount: number;
  lines: string[];
  jsonPreview: string | null;
}

export function readTintAnnotate(data: unknown): TintAnnotate {
  const value = readJsonData(data);
  if (!isObject(value)) return { mode: null, entityCount: 0, lines: [], jsonPreview: previewOrNull(data) };
  const lines: string[] = [];
  for (const entity of objects(list(value, "entities"))) {
    const span = nonEmpty(entity, "text");
    if (span !== undefined) lines.push(`[${text(entity, "label") ?? "?"}] ${span}`);
  }
  return { mode: textOrNull(value, "mode"), entityCount: lines.length, lines, jsonPreview: twoSpace(value) ?? null };
}

// --- secrets ------------------------------------------------------------

export interface SecretEntry {
  secret_id: string;
  person_xref: string;
  kind: string;
  last4: string;
}

export function readSecretRegistry(data: unknown): SecretEntry[] {
  const value = unwrapRaw(data);
  const items = list(value, "secrets") ?? listFromReply(value);
  const out: SecretEntry[] = [];
  for (const item of objects(items)) {
    const id = nonEmpty(item, "secret_id");
    if (id === undefined) continue;
    out.push({
      secret_id: id,
      person_xref: text(item, "person_xref") ?? textOr(item, "person"),
      kind: textOr(item, "kind"),
      last4: textOr(item, "last4"),
    });
  }
  return out;
}

// --- pieces several screens share --------------------------------------

export interface TreePerson {
  xref: string;
  name: string;
}

// The people of a project status, for the choosers that name them.
export function readTreePeople(status: unknown): TreePerson[] {
  return objects(list(status, "people"))
    .filter((p) => typeof p.xref === "string")
    .map((p) => ({ xref: p.xref as string, name: typeof p.name === "string" ? p.name : "" }));
}

export interface NoteFields {
  name: string;
  town: string;
  year: string;
  notes: string;
}

export function fieldsFromRead(read: PipelineRead | null | undefined): NoteFields {
  const fields: NoteFields = { name: "", town: "", year: "", notes: "" };
  if (!isObject(read)) return fields;
  const extras: string[] = [];
  if (read.ocrWeak === false) {
    for (const entity of objects(read.entities)) {
      const kind = textOr(entity, "kind");
      const span = textOr(entity, "span");
      if (span === "") continue;
      if (kind === "year" && fields.year === "" && /^\d{4}$/.test(span)) fields.year = span;
      else if (kind === "place_hint" && fields.town === "") fields.town = span.charAt(0).toUpperCase() + span.slice(1);
      else if (kind === "person_or_place" && fields.name === "") fields.name = span;
      else extras.push(span);
    }
  }
  const parts = [extras.slice(0, 4).join(", "), textOr(read, "transcriptExcerpt").trim()].filter((part) => part !== "");
  fields.notes = cut(parts.join("\n"), 500);
  return fields;
}

export function isSearchableSubject(subject: { name?: string; surname?: string; place?: string }): boolean {
  const name = textOr(subject, "name").trim();
  if (name === "" || name.toLowerCase() === "unknown") return false;
  if (textOr(subject, "surname").trim().toLowerCase() === "unknown") return false;
  const place = textOr(subject, "place").trim();
  if (place === "") return true;
  return !/\b(in|at|born|about)\b/i.test(place) && !/^\d{4}/.test(place);
}

export function isUnknownXref(ref: unknown): boolean {
  if (typeof ref !== "string") return false;
  const value = ref.trim().toUpperCase();
  return value === "@UNKNOWN@" || /^@HINT\d+@$/.test(value);
}

export function allRefsUnknown(refs: readonly unknown[] | null | undefined): boolean {
  return !Array.isArray(refs) || refs.length === 0 || refs.every(isUnknownXref);
}

function trimmedOrEmpty(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export function unattachedReason(xref: string | null | undefined): string | null {
  const value = trimmedOrEmpty(xref);
  if (value === "") {
    return "This find is not attached to anyone yet. Open “View evidence”, then re-run it from Research with a person chosen.";
  }
  if (isUnknownXref(value)) {
    return (
      "This find is not attached to a person yet, so there is nowhere to add it. On Research, choose who the record " +
      "is about under “Read old handwriting” and run it again — or add that person to your tree first by importing " +
      "a GEDCOM on Home."
    );
  }
  return null;
}

export function personLabel(
  xref: string | null | undefined,
  people: readonly { xref?: unknown; name?: unknown }[] | null | undefined,
  displayName?: string | null,
): string {
  const shown = trimmedOrEmpty(displayName);
  if (shown !== "") return shown;
  const ref = trimmedOrEmpty(xref);
  if (ref === "" || isUnknownXref(ref)) return "Not attached to anyone yet";
  const person = objects(people).find((p) => p.xref === xref || p.xref === ref);
  const name = typeof person?.name === "string" ? person.name.trim() : "";
  return name !== "" ? name : ref;
}
