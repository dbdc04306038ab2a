// The citizenship checklist panel's choices and its flag state. Every choice
// only changes which documents the engine lists; none decides eligibility.
import type { CitizenshipFlag } from "./engine";
import { normaliseDocStatus, type CitizenshipDocument } from "./readers";

export interface Choice {
  value: string;
  label: string;
}

export const pathwayOptions: readonly Choice[] = [
  { value: "", label: "Auto (soft triage / default consulate)" },
  { value: "JS_ADMIN_CONSULATE", label: "Jure sanguinis — consulate" },
  { value: "JS_ADMIN_COMUNE", label: "Jure sanguinis — comune residency" },
  { value: "JS_JUDICIAL_1948", label: "Judicial — 1948 / maternal" },
  { value: "JS_JUDICIAL_MINOR", label: "Judicial — Minor Issue" },
  { value: "JS_JUDICIAL_LAW74", label: "Judicial — Law 74/2025 / pre-2025 safe-harbor" },
  { value: "BIRTH_REG_ABROAD", label: "Register child of recognized Italian (beneficio)" },
  { value: "NAT_MARRIAGE", label: "Naturalization by marriage (Art. 5)" },
  { value: "NAT_RESIDENCY", label: "Naturalization by residency (Art. 9)" },
];

export const issuingCountryOptions: readonly Choice[] = [
  { value: "", label: "— pick if known —" },
  { value: "AR", label: "Argentina" },
  { value: "AU", label: "Australia" },
  { value: "BE", label: "Belgium" },
  { value: "BR", label: "Brazil" },
  { value: "CA", label: "Canada" },
  { value: "CL", label: "Chile" },
  { value: "DO", label: "Dominican Republic" },
  { value: "FR", label: "France" },
  { value: "MX", label: "Mexico" },
  { value: "PE", label: "Peru" },
  { value: "CH", label: "Switzerland" },
  { value: "US", label: "United States" },
  { value: "UY", label: "Uruguay" },
  { value: "VE", label: "Venezuela" },
];

export const authRegimeOptions: readonly Choice[] = [
  { value: "", label: "Auto (from issuing country)" },
  { value: "hague_apostille", label: "Hague apostille" },
  { value: "eu_2016_1191", label: "EU Reg. 2016/1191 multilingual form" },
  { value: "ciec_16_34", label: "CIEC Conv. 16 plurilingual extract" },
  { value: "consular_or_bilateral", label: "Consular legalization / bilateral" },
  { value: "none", label: "No foreign authentication" },
  { value: "venue_fork", label: "Resolve at plan time" },
];

export const birthCountryOptions: readonly Choice[] = [
  { value: "", label: "— pick if known —" },
  { value: "US", label: "United States" },
  { value: "BR", label: "Brazil" },
  { value: "AR", label: "Argentina" },
  { value: "VE", label: "Venezuela" },
  { value: "CA", label: "Canada" },
  { value: "AU", label: "Australia (conditional)" },
  { value: "FR", label: "France (conditional)" },
  { value: "DO", label: "Dominican Republic" },
];

export const birthCountryHints: Readonly<Record<string, string>> = {
  FR: "France is not automatic soil title: prefer the CNF or proof of being French from birth before tagging DOC_FOREIGN_IUS_SOLI_TITLE.",
  AU: "Australia on or after 20 Aug 1986: besides the birth certificate you need the parent’s status or a citizenship certificate.",
  BR: "Brazil: order the paper inteiro teor from the cartório that holds the act, with the paper CNJ apostille, and a DOC_BR_CNN that covers every name variant.",
  AR: "Argentina: the IT–AR Accord applies from 12 Sep 1974, and CABA partidas come as two PDFs (IF/ACTA and the GEDO certificado) that make one document.",
  VE: "Venezuela: SAREN e-apostille since 11 Jun 2026 where the act is digitised, the poder path otherwise; paying the PUB needs a domestic bank and a Venezuelan mobile; expect hispanicised names and dark US consulates.",
  DO: "Dominican Republic: only the ordinary civil-book acta counts as soil title — not the Libro de Extranjería nor the Ley 169-14 Group B Libro de Transcripción — and the Acta Única layout can hide the book type.",
};

export interface FlagDef {
  key: CitizenshipFlag;
  label: string;
}

export interface FlagGroup {
  title: string;
  flags: readonly FlagDef[];
}

// Shown under flagMinorIssue only while it is set.
export const minorIssueSubgroup: readonly FlagDef[] = [
  { key: "flagAuBirthPost1986", label: "Born in Australia on/after 20 Aug 1986 (need parent status / citizenship cert)" },
  { key: "flagBrDigitalDocReject", label: "Brazil digital certidão / e-Apostille (prefer paper inteiro teor + paper CNJ)" },
  { key: "flagBrCrcNoInteiroTeor", label: "Brazil CRC Nacional sells breve relato, not inteiro teor (order direct from the cartório)" },
  { key: "flagBrNameVariant", label: "Brazil name variants / aportuguesamento (CNN must list all spellings)" },
  { key: "flagArNatPost1974", label: "Argentine naturalization on/after 12 Sep 1974 (IT–AR Accord research gate)" },
  { key: "flagArCabaTwoPdf", label: "Argentina CABA partida (IF/ACTA + GEDO certificado as one document)" },
  { key: "flagDoLibroExtranjeria", label: "Dominican Libro de Extranjería / foreign-book extract (not ordinary soil title)" },
  { key: "flagDoLibroTranscripcion", label: "Dominican Ley 169-14 Group B — Libro de Transcripción (Res. 13-2024), not birthright soil" },
  { key: "flagDoActaUnicaMask", label: "Dominican Acta Única may mask inscripción vs transcripción (ask book type / QR)" },
  { key: "flagVeActaNotDigitized", label: "Venezuela acta not in SAREN (archival / poder path)" },
  { key: "flagVeConsularDark", label: "Venezuela consular services dark (document supply ≠ Italian venue)" },
  { key: "flagVePubPaymentFirewall", label: "Venezuela SAREN PUB payment needs a domestic VE bank + SMS to a VE mobile" },
  { key: "flagVeNameHispanicization", label: "Venezuela hispanicized names vs Italian records" },
];

// The "Line / pathway" group, before and after the Minor Issue sub-group.
export const lineGroupHead: readonly FlagDef[] = [
  { key: "flagMinorIssue", label: "Minor Issue (parent naturalized while next gen was a minor) — SS.UU. 24045/2026" },
  { key: "flagMinorSezioni", label: "SS.UU. 24045/2026 watch — research only, no halt (no Minor Issue claim asserted)" },
];

export const lineGroupTail: readonly FlagDef[] = [
  { key: "flagMaternal1948", label: "Maternal line · child born before 1948" },
  {
    key: "flagLaw74Fail",
    label:
      "Line depth beyond parent/grandparent — Law 74/2025 art. 3-bis scope note (research only; not an assessment of your case)",
  },
  { key: "flagNatBeforeBirth", label: "Ancestor naturalized before next generation birth" },
  { key: "flagNameMismatch", label: "Severe name mismatch across records" },
  { key: "flagPreferComune", label: "Prefer comune residency route (living/moving to Italy)" },
];

export const foreignAuthFlags: readonly FlagDef[] = [
  { key: "flagChConv16", label: "Switzerland — order the CIEC Conv. 16 extract (Italy is not party to Conv. 34)" },
  { key: "flagChNatDecree", label: "Switzerland — Clock A is the naturalization decree / SEM Negativ, not the birth act" },
  { key: "flagFrCnf", label: "France — the CNF is the nationality title, not the birth act" },
  { key: "flagFrEu1191", label: "France — copie intégrale plus the EU 2016/1191 annex form" },
  { key: "flagFrAlgeria1962", label: "France — Algeria 1962/63 transition (counsel research gate)" },
  { key: "flagPeOnlineBlocked", label: "Peru — RENIEC DNI wall pushes the order to an in-country proxy with a power of attorney" },
  { key: "flagBeCopieNotExtrait", label: "Belgium — copie intégrale with marginalia, not an extrait" },
  { key: "flagBeEidWall", label: "Belgium — Just-on-web eID wall; order through the commune" },
  { key: "flagBeArt11ThirdGen", label: "Belgium — art. 11 third-generation conditional soil attribution" },
  { key: "flagBeDual2008", label: "Belgium — dual nationality from 28 Apr 2008, not retroactive to earlier losses" },
  { key: "flagMxSideaReject", label: "Mexico — SIDEA printout rejected; copia certificada plus a state apostille" },
  { key: "flagArApostilleSeat", label: "Argentina — apostille seat × province matrix before shipping" },
  {
    key: "flagArBaPrenotamiSuspended",
    label: "Argentina — Buenos Aires Prenot@Mi booking suspended after 28 Mar 2025 (calendar gate)",
  },
];

// The groups after "Line / pathway", in the panel's order.
export const laterFlagGroups: readonly FlagGroup[] = [
  {
    title: "Comune (Circ. 26185 — not Prenot@Mi)",
    flags: [
      { key: "flagComuneAbis", label: "Lett. a/a-bis municipal protocol / appointment notice" },
      { key: "flagNat2yrParentGp", label: "Art.9 2yr residency (parent/GP by birth) + lett.d storico" },
    ],
  },
  {
    title: "Consulate / Prenot@Mi (not Circ. 26185 comune)",
    flags: [
      { key: "flagApptImpossible", label: "Filing blocked — evidence pack only (not grandfathering)" },
      { key: "flagConsularAbis", label: "Lett. a/a-bis Prenot@Mi confirm or section email" },
      { key: "flagConsularCap", label: "L.11/2026 annual intake cap through 2028 (≥100 floor)" },
    ],
  },
  {
    title: "Court watch",
    flags: [
      { key: "flagBipolarMinor", label: "Post-1992 bipolidi Minor Issue nuance (no auto-route)" },
      { key: "flagSafeHarbor", label: "Pre-2025 clear-intent / safe-harbor claim" },
      { key: "flagLaw74Court", label: "Cost. 63 + Ord. 147/2026 (CJEU referral) — not struck down" },
    ],
  },
  {
    title: "Calendar",
    flags: [
      { key: "flagRomeCentral", label: "MAECI central from 1 Jan 2029 — postal originals (address TBD)" },
      { key: "flagBeneficioArt4", label: "Art.4 beneficio · Circ.19951 deadline 31 May 2029" },
      { key: "flagRiacquisto", label: "Riacquisto window 1 Jul 2025 – 31 Dec 2027" },
    ],
  },
  { title: "Foreign document authentication", flags: foreignAuthFlags },
];

export const issuingCountryAutoFlags: Readonly<Record<string, readonly CitizenshipFlag[]>> = {
  CH: ["flagChConv16", "flagChNatDecree"],
  FR: ["flagFrCnf", "flagFrEu1191"],
  BE: ["flagBeCopieNotExtrait", "flagBeEidWall"],
  PE: ["flagPeOnlineBlocked"],
  MX: ["flagMxSideaReject"],
  AR: ["flagArApostilleSeat", "flagArBaPrenotamiSuspended"],
};

export const birthCountryAutoFlags: Readonly<Record<string, readonly CitizenshipFlag[]>> = {
  AU: ["flagAuBirthPost1986"],
  BR: ["flagBrDigitalDocReject", "flagBrCrcNoInteiroTeor", "flagBrNameVariant"],
  AR: ["flagArNatPost1974", "flagArCabaTwoPdf"],
  DO: ["flagDoLibroExtranjeria", "flagDoLibroTranscripcion", "flagDoActaUnicaMask"],
  VE: ["flagVeActaNotDigitized", "flagVeConsularDark", "flagVePubPaymentFirewall", "flagVeNameHispanicization"],
};

// --- flag state ---------------------------------------------------------

export interface FlagState {
  flags: Partial<Record<string, true>>;
  autoAuthCountry: readonly string[];
  autoForeignTitle: readonly string[];
}

export const emptyFlagState: FlagState = { flags: {}, autoAuthCountry: [], autoForeignTitle: [] };

function autoList(table: Readonly<Record<string, readonly string[]>>, code: string): readonly string[] {
  return Object.prototype.hasOwnProperty.call(table, code) ? (table[code] ?? []) : [];
}

export function isFlagOn(state: FlagState, key: string): boolean {
  return state.flags[key] === true;
}

// A flag set or cleared by hand is no longer automatic: a later country
// change leaves it alone.
export function setFlag(state: FlagState, key: string, on: boolean): FlagState {
  const flags = { ...state.flags };
  if (on) flags[key] = true;
  else delete flags[key];
  return {
    flags,
    autoAuthCountry: state.autoAuthCountry.filter((k) => k !== key),
    autoForeignTitle: state.autoForeignTitle.filter((k) => k !== key),
  };
}

export function replaceAutoFlags(
  state: FlagState,
  previous: readonly string[],
  next: readonly string[],
  other: readonly string[],
): FlagState["flags"] {
  const flags = { ...state.flags };
  for (const key of previous) if (!next.includes(key) && !other.includes(key)) delete flags[key];
  for (const key of next) flags[key] = true;
  return flags;
}

export function applyIssuingCountry(state: FlagState, code: string): { state: FlagState; applied: readonly string[] } {
  const applied = autoList(issuingCountryAutoFlags, code);
  const flags = replaceAutoFlags(state, state.autoAuthCountry, applied, state.autoForeignTitle);
  return { state: { ...state, flags, autoAuthCountry: applied }, applied };
}

export function applyBirthCountry(state: FlagState, code: string): { state: FlagState; applied: readonly string[] } {
  const applied = autoList(birthCountryAutoFlags, code);
  const flags = replaceAutoFlags(state, state.autoForeignTitle, applied, state.autoAuthCountry);
  return { state: { ...state, flags, autoForeignTitle: applied }, applied };
}

export function clearForeignTitleFlags(state: FlagState): FlagState {
  const flags = { ...state.flags };
  const gone = new Set<string>([...Object.values(birthCountryAutoFlags).flat(), ...state.autoForeignTitle]);
  for (const key of gone) delete flags[key];
  return { flags, autoAuthCountry: state.autoAuthCountry, autoForeignTitle: [] };
}

// --- documents ----------------------------------------------------------

export const docStatusTokens = [
  "identified",
  "requested",
  "received",
  "apostilled",
  "translated",
  "checklist_complete",
  "appointment_pending",
  "under_review",
  "recognized",
  "na",
  "skipped",
] as const;

export const docStatusLabels: Readonly<Record<string, string>> = {
  identified: "Identified",
  requested: "Requested",
  received: "Received",
  apostilled: "Apostilled",
  translated: "Translated",
  checklist_complete: "Checklist complete",
  appointment_pending: "Appointment pending",
  under_review: "Under review",
  recognized: "Recognized",
  na: "N/A",
  skipped: "Skipped",
};

// The nine steps of the paperwork; N/A and Skipped are never counted.
const COUNTED = docStatusTokens.slice(0, 9);

export function summariseDocStatuses(documents: readonly Pick<CitizenshipDocument, "status">[]): {
  byStatus: Record<string, number>;
  total: number;
  pipelineLabel: string;
} {
  const byStatus: Record<string, number> = {};
  for (const doc of documents) {
    const status = normaliseDocStatus(doc.status);
    byStatus[status] = (byStatus[status] ?? 0) + 1;
  }
  const parts = COUNTED.filter((t) => (byStatus[t] ?? 0) > 0).map((t) => `${docStatusLabels[t]} ${byStatus[t]}`);
  const total = documents.length;
  return { byStatus, total, pipelineLabel: parts.length > 0 ? parts.join(" · ") : `${total} document(s)` };
}

export function sortDocuments<T extends Pick<CitizenshipDocument, "filingGrade" | "docId">>(docs: readonly T[]): T[] {
  return [...docs].sort((a, b) => {
    if (a.filingGrade !== b.filingGrade) return a.filingGrade ? -1 : 1;
    return a.docId.localeCompare(b.docId, "en");
  });
}

export function shownStatus(status: string): string {
  return (docStatusTokens as readonly string[]).includes(status) ? status : "identified";
}
