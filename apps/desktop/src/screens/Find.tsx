import { useCallback, useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { ErrorBlock, StatusLine } from "../components/ErrorBlock";
import { External } from "../components/External";
import { useBusy } from "../components/hooks";
import { ProjectPicker } from "../components/ProjectPicker";
import { ScreenHeading } from "../components/ScreenHeading";
import { Working } from "../components/Working";
import { AUTO_FIND_EVENT, takeAutoFind } from "../lib/autoFind";
import { getProjectStatus, openResearchUrl } from "../lib/commands";
import { savePendingFind } from "../lib/documents";
import { planFind, proposePerson, setDocumentStatus } from "../lib/engine";
import { callFailure, errorText, parseDuplicateAnswer, replyFailure } from "../lib/errors";
import {
  clearFindPlanCache,
  firstWord,
  groupLinks,
  isFindPlanCacheFresh,
  loadFindPlanCache,
  OPEN_FAILED_HINT,
  saveFindPlanCache,
  subjectLabel,
} from "../lib/findPlan";
import {
  isSearchableSubject,
  readCitizenshipPlan,
  readFindPlan,
  readTreePeople,
  type FindSubject,
  type OpenUrl,
} from "../lib/readers";
import { storedVaultRoot } from "../lib/settings";
import { activeSubjectFor, isSameSubject, rememberSubject } from "../lib/subject";
import { GUIDE_BASE } from "../lib/vendor";
import { AdvancedTools } from "./find/AdvancedTools";
import { CitizenshipPanel } from "./find/CitizenshipPanel";
import { findReducer, initialFindState, type FindState, type FindTools } from "./find/state";
import type { FindProps } from "./props";

const CACHE_SAVE_DELAY_MS = 250;

const NOBODY_SEARCHABLE =
  "I couldn't tell who to search for.\n\nOn Home or Documents, enter their name plus a town or birth year (Name / Town / Year fields — not a free sentence).";
const NOBODY_FOUND = "No people found yet.\n\nOn Home or Documents, enter a name plus a town or birth year, then Find again.";

const GUIDES: [string, string][] = [
  ["Italian archives (Antenati / comune)", "italy-records"],
  ["US hometown ladder (census, Ellis, draft, SSA)", "us-records"],
  ["FamilySearch & Ancestry", "familysearch-ancestry"],
  ["Italian words on forms", "italian-words"],
];

// Search links built from what the user typed, opened in the system browser;
// nothing here writes the tree.
export function FindScreen({
  projectId,
  onProjectChange,
  onOpenInbox,
  onOpenApprove,
  researchFocus,
  onStatusDirty,
}: FindProps) {
  const [state, dispatch] = useReducer(findReducer, initialFindState);
  const { busy, run } = useBusy();
  const id = projectId.trim();
  // Refs of the latest values: replies check them when they arrive.
  const current = useRef(id);
  const stateRef = useRef(state);
  const token = useRef(0);
  useLayoutEffect(() => {
    current.current = id;
    stateRef.current = state;
  });

  const patch = useCallback((p: Partial<FindState>) => dispatch({ type: "patch", patch: p }), []);

  const act = useCallback<FindTools["act"]>(
    (action, work) => {
      const project = current.current;
      const taken = token.current;
      const live = () => token.current === taken && current.current === project;
      void run(async () => {
        try {
          await work(project, live);
        } catch (failure) {
          if (live()) patch({ error: callFailure(action, failure) });
        }
      });
    },
    [current, run, patch],
  );

  const buildSearchLinks = useCallback(() => {
    if (current.current === "") {
      patch({ error: "Pick a project on Home first" });
      return;
    }
    act("build the search links", async (project, live) => {
      patch({ error: null, showOpenDocuments: false });
      const reply = await planFind(project);
      if (!live()) return;
      if (!reply.ok) {
        clearFindPlanCache();
        patch({ error: replyFailure("build the search links", reply.error), subjects: [], selectedIndex: 0, output: null });
        return;
      }
      const plan = readFindPlan(reply.data);
      const subjects = plan.subjects.filter(isSearchableSubject);
      const selectedIndex = Math.max(0, subjects.length - 1);
      if (subjects.length === 0) {
        clearFindPlanCache();
        patch({
          playbookDir: plan.playbookDir,
          subjects: [],
          selectedIndex: 0,
          message: null,
          output: null,
          showOpenDocuments: true,
          error: plan.subjectCount > 0 ? NOBODY_SEARCHABLE : NOBODY_FOUND,
        });
        return;
      }
      const chosen = subjects[selectedIndex]?.name.trim() ?? "";
      const message =
        subjects.length >= 2
          ? `Ready · ${subjects.length} people — showing links for ${chosen || "them"}. Pick someone else above if needed.`
          : `Ready — click the first Open link for ${firstWord(chosen)} (opens in your browser; links stay here).`;
      patch({ planProject: project, subjects, selectedIndex, playbookDir: plan.playbookDir, output: null, message });
    });
  }, [act, current, patch]);

  const saveCache = useCallback(() => {
    const s = stateRef.current;
    if (s.planProject !== current.current || s.subjects.length === 0) return;
    saveFindPlanCache({ projectId: s.planProject, subjects: s.subjects, selectedIndex: s.selectedIndex, playbookDir: s.playbookDir });
  }, [current, stateRef]);

  // Saved a moment after the last change: a plan of many links is a long
  // text, and a new choice of subject should not wait for it to be written.
  // A visit check or an unmount saves a pending change at once.
  const pendingSave = useRef<number | undefined>(undefined);
  const flushSave = useCallback(() => {
    if (pendingSave.current === undefined) return;
    window.clearTimeout(pendingSave.current);
    pendingSave.current = undefined;
    saveCache();
  }, [saveCache]);
  useEffect(() => {
    window.clearTimeout(pendingSave.current);
    pendingSave.current = window.setTimeout(() => {
      pendingSave.current = undefined;
      saveCache();
    }, CACHE_SAVE_DELAY_MS);
  }, [saveCache, id, state.subjects, state.selectedIndex, state.playbookDir]);
  useEffect(() => flushSave, [flushSave]);

  // Project load: the cached plan when fresh, the background loads.
  useEffect(() => {
    token.current += 1;
    const cached = loadFindPlanCache(id);
    const fresh = cached !== null && isFindPlanCacheFresh(cached);
    if (!fresh) clearFindPlanCache();
    dispatch({
      type: "project",
      project: id,
      cached: fresh ? { subjects: cached.subjects, selectedIndex: cached.selectedIndex, playbookDir: cached.playbookDir } : null,
    });
    if (id === "") return;
    let cancelled = false;
    getProjectStatus(id, storedVaultRoot()).then(
      (status) => {
        if (!cancelled) patch({ treePeople: readTreePeople(status) });
      },
      () => {},
    );
    setDocumentStatus(id, {}).then(
      (reply) => {
        if (cancelled || !reply.ok) return;
        const model = readCitizenshipPlan(reply.data);
        if (model.documents.length === 0) return;
        patch(model.paths.playbookDir !== "" ? { checklist: model, playbookDir: model.paths.playbookDir } : { checklist: model });
      },
      () => {},
    );
    return () => {
      cancelled = true;
    };
  }, [id, patch]);

  // A visit or a hand-over rebuilds when asked to, or when the links are
  // missing or stale.
  useEffect(() => {
    if (id === "") return;
    flushSave();
    if (takeAutoFind()) {
      clearFindPlanCache();
      buildSearchLinks();
    } else if (researchFocus > 0 && !isFindPlanCacheFresh(loadFindPlanCache(id))) {
      clearFindPlanCache();
      buildSearchLinks();
    }
  }, [id, researchFocus, buildSearchLinks, flushSave]);

  useEffect(() => {
    if (id === "") return;
    const onAutoFind = () => {
      if (!takeAutoFind()) return;
      clearFindPlanCache();
      buildSearchLinks();
    };
    window.addEventListener(AUTO_FIND_EVENT, onAutoFind);
    return () => window.removeEventListener(AUTO_FIND_EVENT, onAutoFind);
  }, [id, buildSearchLinks]);

  const ownSubjects = state.planProject === id ? state.subjects : [];

  const openLink = async (link: OpenUrl, check: boolean) => {
    const project = id;
    try {
      await openResearchUrl(link.url);
    } catch (failure) {
      patch({ error: callFailure(`open ${link.label}`, failure, OPEN_FAILED_HINT) });
      return;
    }
    if (check) {
      // Documents reads the link when it opens.
      savePendingFind({ url: link.url, label: link.label, projectId: project });
      patch({ error: null, message: `Opened ${link.label}. On Documents, paste or Read screenshot from that page.` });
      saveCache();
      onOpenInbox(projectId);
      return;
    }
    patch({
      error: null,
      message:
        "Opened in your browser — come back here; the link list stays put. Opening a site does not send anyone to Approve.",
    });
    saveCache();
  };

  const addToTree = (subject: FindSubject, force: boolean) => {
    if (id === "") {
      patch({ error: "Pick a project on Home first" });
      return;
    }
    act(`send ${subject.name} to Approve`, async (project, live) => {
      patch({ error: null, duplicate: null });
      const year = subject.birthYear === null ? "" : String(subject.birthYear);
      const reply = await proposePerson(project, {
        name: subject.name,
        place: subject.place,
        birthYear: year === "" ? undefined : year,
        force,
      });
      if (!live()) return;
      if (!reply.ok) {
        const shown = errorText(reply.error);
        const duplicate = parseDuplicateAnswer(shown);
        patch(duplicate ? { duplicate } : { error: replyFailure(`send ${subject.name} to Approve`, reply.error) });
        return;
      }
      rememberSubject(project, { name: subject.name, year, place: subject.place, status: "pending_approve" });
      patch({ findsProposed: true, message: `${subject.name} is waiting in Approve — confirm once.` });
      onStatusDirty();
      onOpenApprove(project);
    });
  };

  const tools: FindTools = { projectId: id, state, busy, patch, act, onOpenApprove };
  const count = ownSubjects.length;
  const index = Math.min(Math.max(state.selectedIndex, 0), Math.max(count - 1, 0));
  const subject = count > 0 ? ownSubjects[index] : undefined;

  return (
    <section className="screen find-screen">
      <ScreenHeading>Find</ScreenHeading>
      <p className="lede">
        Browser search links from the person you entered on Home. You open the links; Mirn does not scrape or auto-add
        anyone. Nothing enters your tree until you <strong>Approve</strong>.
      </p>
      <ProjectPicker projectId={projectId} onProjectChange={onProjectChange} idPrefix="research" disabled={busy} />

      <div className="panel">
        <h2>Search links</h2>
        <p className="hint">
          Built from the name, town, and year on Home. Each Open launches your system browser — Mirn does not scrape or
          auto-merge. Start with the first “browse” Antenati link (no year filter).
        </p>
        <p className="hint">“Open &amp; check” opens the link, then Documents, to paste or screenshot what the page showed.</p>
        {count > 0 && (
          <p className="hint">
            Empty Antenati pages are common for births after about 1865 — FamilySearch (logged in in your browser) is
            the next step.
          </p>
        )}
        <div className="actions">
          <button type="button" className="primary" disabled={busy || id === ""} onClick={buildSearchLinks}>
            {count > 0 ? (
              <>
                {/* The full name for assistive technology; the button shows the short one. */}
                Rebuild <span className="visually-hidden">search </span>links
              </>
            ) : (
              "Build search links"
            )}
          </button>
          {state.showOpenDocuments && (
            <button type="button" onClick={() => onOpenInbox(projectId)}>
              Open Documents →
            </button>
          )}
          <Working busy={busy} />
        </div>
        {subject && (
          <SubjectView
            subjects={ownSubjects}
            index={index}
            subject={subject}
            state={state}
            busy={busy}
            projectId={id}
            onSelect={(i) => patch({ selectedIndex: i, duplicate: null })}
            onOpen={(link, check) => void openLink(link, check)}
            onAdd={addToTree}
            onDismissDuplicate={() => patch({ duplicate: null })}
            onOpenApprove={() => onOpenApprove(projectId)}
            onOpenInbox={() => onOpenInbox(projectId)}
          />
        )}
      </div>

      <details className="panel">
        <summary>How to use these links · words you’ll see</summary>
        <p className="hint">Mirn only opens your browser. It never has your password for any site.</p>
        <ul>
          {GUIDES.map(([label, path]) => (
            <li key={path}>
              <External href={`${GUIDE_BASE}/${path}/`}>{label}</External>
            </li>
          ))}
        </ul>
        <p className="hint">
          <em>atto</em> = civil record · <em>comune</em> = municipality · <em>copia integrale</em> = full certified copy ·{" "}
          <em>Nati/Matrimoni/Morti</em> = births/marriages/deaths · <em>località</em> = place · <em>tipologia</em> = record
          type
        </p>
      </details>

      <details className="panel advanced">
        <summary>Advanced — citizenship checklist, document pipeline, handwriting practice</summary>
        <CitizenshipPanel tools={tools} />
        <AdvancedTools tools={tools} />
      </details>

      <ErrorBlock message={state.error} onDismiss={() => patch({ error: null })} />
      <StatusLine message={state.message} />
      {state.findsProposed && (
        <button type="button" onClick={() => onOpenApprove(projectId)}>
          Review finds on Approve →
        </button>
      )}
      {state.output && (
        <pre className="json-block" tabIndex={0} aria-label="Last reply">
          {state.output}
        </pre>
      )}
    </section>
  );
}

interface SubjectViewProps {
  subjects: FindSubject[];
  index: number;
  subject: FindSubject;
  state: FindState;
  busy: boolean;
  projectId: string;
  onSelect: (index: number) => void;
  onOpen: (link: OpenUrl, check: boolean) => void;
  onAdd: (subject: FindSubject, force: boolean) => void;
  onDismissDuplicate: () => void;
  onOpenApprove: () => void;
  onOpenInbox: () => void;
}

function SubjectView({
  subjects,
  index,
  subject,
  state,
  busy,
  projectId,
  onSelect,
  onOpen,
  onAdd,
  onDismissDuplicate,
  onOpenApprove,
  onOpenInbox,
}: SubjectViewProps) {
  const card = subject.nextAction;
  const groups = groupLinks(subject.openUrls, card?.openLinkLabels ?? []);
  const checkOff = busy || projectId === "";
  // Rows keyed by place: another subject's links reuse them.
  const linkPair = (link: OpenUrl, openLabel: string, index: number) => (
    <li key={index} className="link-row">
      <button type="button" disabled={checkOff} onClick={() => onOpen(link, true)}>
        Open &amp; check: {link.label}
      </button>
      <button type="button" className="link-button" disabled={busy} onClick={() => onOpen(link, false)}>
        {openLabel}
      </button>
    </li>
  );
  const signIn = groups.priority.some((l) => /familysearch|ancestry/i.test(l.label));
  const heading = [subject.name, subject.place, subject.birthYear === null ? "" : String(subject.birthYear)]
    .filter((p) => p !== "")
    .join(" · ");
  return (
    <div className="subject-view">
      {subjects.length >= 2 ? (
        <>
          <label className="fields">
            Who are you searching for?
            <select value={index} disabled={busy} onChange={(event) => onSelect(Number(event.target.value))}>
              {subjects.map((s, i) => (
                <option key={i} value={i}>
                  {subjectLabel(s)}
                </option>
              ))}
            </select>
          </label>
          <p className="hint">Links below are only for this person. Add someone new on Home, then Rebuild.</p>
        </>
      ) : (
        <p className="hint">Click an Open link below. Looking for someone else? Enter them on Home, then Rebuild.</p>
      )}
      <h3>{heading}</h3>
      {card && (
        <div className="next-card">
          <h3>Do this next</h3>
          <p>
            <strong>{card.title}</strong>
          </p>
          {card.why && <p>{card.why}</p>}
          {card.yearsWindow && <p>Years to search: {card.yearsWindow}</p>}
          {card.certificateTypes.length > 0 && <p>Certificates: {card.certificateTypes.join(" · ")}</p>}
          {card.actions.length > 0 && (
            <ol>
              {card.actions.slice(0, 6).map((a, i) => (
                <li key={i}>{a}</li>
              ))}
            </ol>
          )}
          {card.antenatiNote && <p className="hint">{card.antenatiNote}</p>}
          {groups.priority.length > 0 && (
            <>
              {signIn && (
                <p className="hint">
                  FamilySearch &amp; Ancestry: log in in your browser first (FS is free), then click Open below —
                  signed-in search is quicker and more complete.
                </p>
              )}
              <ul className="link-list">{groups.priority.map((l, i) => linkPair(l, "Open only", i))}</ul>
            </>
          )}
          {card.doneWhen && <p>Done when: {card.doneWhen}</p>}
          {card.treeTip && <p className="hint">{card.treeTip}</p>}
          <DuplicatePanel
            state={state}
            busy={busy}
            onForce={() => onAdd(subject, true)}
            onDismiss={onDismissDuplicate}
            onOpenApprove={onOpenApprove}
          />
          <AddRow subject={subject} state={state} busy={busy} projectId={projectId} onAdd={onAdd} onOpenApprove={onOpenApprove} />
          <p className="hint">
            Open links only search the web. Add to tree once per person — if they are already waiting or on the tree,
            Mirn will say so (or let you add a different person anyway).
          </p>
        </div>
      )}
      {groups.main.length > 0 && <ul className="link-list">{groups.main.map((l, i) => linkPair(l, `Open ${l.label}`, i))}</ul>}
      {groups.climb.length > 0 && (
        <div className="panel">
          <h3>~2 generations back (often still online)</h3>
          <p className="hint">Antenati’s online registers often stop around 1865–1910: a parent’s or grandparent’s act is more likely to be there.</p>
          <ul className="link-list">{groups.climb.map((l, i) => linkPair(l, `Open ${l.label}`, i))}</ul>
        </div>
      )}
      {groups.year.length > 0 && (
        <details className="panel">
          <summary>Year-filtered Antenati (often empty after ~1865)</summary>
          <p className="hint">Empty? Try the “browse” link without a year, or a year or two either side.</p>
          <ul className="link-list">
            {groups.year.map((l, i) => (
              <li key={i}>
                <button type="button" className="link-button" disabled={busy} onClick={() => onOpen(l, false)}>
                  Open {l.label}
                </button>
              </li>
            ))}
          </ul>
        </details>
      )}
      <p className="hint">
        Found something? Go to{" "}
        <button type="button" className="link-button" onClick={onOpenInbox}>
          Documents
        </button>{" "}
        to paste or screenshot it, then Send to Approve. Mirn never auto-merges.
      </p>
    </div>
  );
}

function DuplicatePanel({
  state,
  busy,
  onForce,
  onDismiss,
  onOpenApprove,
}: {
  state: FindState;
  busy: boolean;
  onForce: () => void;
  onDismiss: () => void;
  onOpenApprove: () => void;
}) {
  const answer = state.duplicate;
  if (!answer) return null;
  return (
    <div className="banner duplicate-answer" role="status">
      <h3>{answer.kind === "on_tree" ? "Already on your tree" : "Already waiting in Approve"}</h3>
      <p>{answer.message}</p>
      <div className="actions">
        {answer.kind === "pending" && (
          <button type="button" onClick={onOpenApprove}>
            Open Approve →
          </button>
        )}
        <button type="button" disabled={busy} onClick={onForce}>
          This is a different person — add anyway
        </button>
        <button type="button" className="link-button" onClick={onDismiss}>
          Dismiss
        </button>
      </div>
    </div>
  );
}

function AddRow({
  subject,
  state,
  busy,
  projectId,
  onAdd,
  onOpenApprove,
}: {
  subject: FindSubject;
  state: FindState;
  busy: boolean;
  projectId: string;
  onAdd: (subject: FindSubject, force: boolean) => void;
  onOpenApprove: () => void;
}) {
  const stored = projectId === "" ? null : activeSubjectFor(projectId);
  const year = subject.birthYear === null ? "" : String(subject.birthYear);
  const same = isSameSubject(stored, subject.name, year, subject.place);
  if (same && stored?.status === "pending_approve") {
    return (
      <button type="button" onClick={onOpenApprove}>
        Already queued — open Approve →
      </button>
    );
  }
  if (same && stored?.status === "on_tree") return <p className="hint">Already on your tree — open Tree.</p>;
  return (
    <button
      type="button"
      className="primary"
      disabled={busy || projectId === "" || state.duplicate !== null}
      onClick={() => onAdd(subject, false)}
    >
      Add {firstWord(subject.name)} to tree (Approve once)
    </button>
  );
}
