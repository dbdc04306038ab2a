import { Working } from "../../components/Working";
import { revealPath } from "../../lib/commands";
import {
  applyBirthCountry,
  applyIssuingCountry,
  authRegimeOptions,
  birthCountryHints,
  birthCountryOptions,
  clearForeignTitleFlags,
  docStatusLabels,
  docStatusTokens,
  isFlagOn,
  issuingCountryOptions,
  laterFlagGroups,
  lineGroupHead,
  lineGroupTail,
  minorIssueSubgroup,
  pathwayOptions,
  setFlag,
  shownStatus,
  sortDocuments,
  summariseDocStatuses,
  type Choice,
  type FlagDef,
} from "../../lib/citizenship";
import { fileManagerLabel } from "../../lib/device";
import { buildChecklist, setDocumentStatus, type ChecklistOptions } from "../../lib/engine";
import { callFailure, replyFailure } from "../../lib/errors";
import { previewText, readCitizenshipPlan, type CitizenshipPlan } from "../../lib/readers";
import type { FindTools } from "./state";

function Chooser({
  label,
  value,
  options,
  disabled,
  onChange,
}: {
  label: string;
  value: string;
  options: readonly Choice[];
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <label className="fields">
      {label}
      <select value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

// The citizenship document checklist: which papers a pathway needs and where
// each one stands. It lists documents; it never decides eligibility.
export function CitizenshipPanel({ tools }: { tools: FindTools }) {
  const { state, busy, patch, act, projectId } = tools;
  const flags = state.flagState;
  const minorOn = isFlagOn(flags, "flagMinorIssue");

  const toggle = (key: string, on: boolean) => {
    let next = setFlag(flags, key, on);
    if (key === "flagMinorIssue" && !on) {
      // No hidden sub-group flag may stay set.
      next = clearForeignTitleFlags(next);
      patch({ flagState: next, birthCountry: "" });
      return;
    }
    patch({ flagState: next });
  };

  const chooseIssuing = (code: string) => {
    const { state: next, applied } = applyIssuingCountry(flags, code);
    patch(applied.length > 0 ? { issuingCountry: code, flagState: next, specialOpen: true } : { issuingCountry: code, flagState: next });
  };

  const chooseBirth = (code: string) => {
    patch({ birthCountry: code, flagState: applyBirthCountry(flags, code).state });
  };

  const build = () => {
    if (projectId === "") {
      patch({ error: "Pick a project on Home first" });
      return;
    }
    const options: ChecklistOptions = {
      pathway: state.pathway,
      authCountry: state.issuingCountry,
      authRegime: state.authRegime,
      fromFind: state.fromFind,
    };
    for (const [key, on] of Object.entries(flags.flags)) if (on) (options as Record<string, unknown>)[key] = true;
    act("build the citizenship checklist", async (project, live) => {
      patch({ error: null });
      const reply = await buildChecklist(project, options);
      if (!live()) return;
      if (!reply.ok) {
        patch({ error: replyFailure("build the citizenship checklist", reply.error), checklist: null, output: null });
        return;
      }
      const model = readCitizenshipPlan(reply.data);
      let message = `Citizenship checklist · ${model.pathwayId}`;
      if (model.redFlags.length > 0) message += ` · ${model.redFlags.length} red flag(s)`;
      if (model.findSubjectCount > 0) message += ` · linked ${model.findSubjectCount} Find subject(s)`;
      message += " · saved to playbook/CITIZENSHIP.md (not legal advice; never auto-files)";
      patch({ checklist: model, message, output: previewText(reply.data) });
    });
  };

  const load = () => {
    if (projectId === "") {
      patch({ error: "Pick a project on Home first" });
      return;
    }
    act("load the citizenship checklist", async (project, live) => {
      patch({ error: null });
      const reply = await setDocumentStatus(project, {});
      if (!live()) return;
      if (!reply.ok) {
        patch({ error: replyFailure("load the citizenship checklist", reply.error), checklist: null });
        return;
      }
      const model = readCitizenshipPlan(reply.data);
      const folder = model.paths.playbookDir !== "" ? { playbookDir: model.paths.playbookDir } : {};
      patch({
        ...folder,
        checklist: model,
        message: `Loaded citizenship checklist · ${model.documents.length} document(s)`,
        output: previewText(reply.data),
      });
    });
  };

  const setStatus = (docId: string, status: string) => {
    if (projectId === "" || docId === "") return;
    act(`update ${docId}`, async (project, live) => {
      patch({ error: null });
      const reply = await setDocumentStatus(project, { docId, status });
      if (!live()) return;
      if (!reply.ok) {
        // The model stays, so the chooser shows the old status again.
        patch({ error: replyFailure(`update ${docId}`, reply.error) });
        return;
      }
      patch({
        checklist: readCitizenshipPlan(reply.data),
        message: `Updated ${docId} → ${docStatusLabels[status] ?? status}`,
        output: previewText(reply.data),
      });
    });
  };

  const folder = state.checklist?.paths.playbookDir || state.playbookDir || "";
  const reveal = async () => {
    if (folder === "") {
      patch({ error: "Build a Find plan or citizenship checklist first to open the playbook folder" });
      return;
    }
    try {
      await revealPath(folder);
      patch({ message: `Opened playbook folder in ${fileManagerLabel()}` });
    } catch (failure) {
      patch({ error: callFailure("open the playbook folder", failure) });
    }
  };

  const flagBox = (flag: FlagDef) => (
    <label key={flag.key} className="check">
      <input
        type="checkbox"
        checked={isFlagOn(flags, flag.key)}
        disabled={busy}
        onChange={(event) => toggle(flag.key, event.target.checked)}
      />
      {flag.label}
    </label>
  );

  return (
    <div className="panel citizenship-panel">
      <h2>Citizenship document checklist</h2>
      <p className="hint">
        Builds a filing-oriented pack checklist (copia integrale → US vitals → apostille → translate → forms).{" "}
        <strong>Not legal advice</strong> and never files for you. Find / scan images ≠ certified copies.
      </p>
      <Chooser label="Pathway" value={state.pathway} options={pathwayOptions} disabled={busy} onChange={(v) => patch({ pathway: v })} />
      <div className="row">
        <Chooser
          label="Issuing country"
          value={state.issuingCountry}
          options={issuingCountryOptions}
          disabled={busy}
          onChange={chooseIssuing}
        />
        <Chooser
          label="Authentication"
          value={state.authRegime}
          options={authRegimeOptions}
          disabled={busy}
          onChange={(v) => patch({ authRegime: v })}
        />
      </div>
      <p className="hint">
        Which stamp or form makes a foreign act usable in Italy — apostille, EU form, CIEC extract, or consular. This
        only changes which documents are listed; it never decides whether you qualify.
      </p>
      <details
        className="special"
        open={state.specialOpen}
        onToggle={(event) => {
          const open = (event.currentTarget as HTMLDetailsElement).open;
          if (open !== state.specialOpen) patch({ specialOpen: open });
        }}
      >
        <summary>
          Special situations (optional)
          <span className="muted"> — skip this unless a lawyer or consulate told you one applies</span>
        </summary>
        <fieldset>
          <legend>These only change which documents are listed. They never decide whether you qualify.</legend>
          <h3>Line / pathway</h3>
          {lineGroupHead.map(flagBox)}
          {minorOn && (
            <div className="subgroup">
              <p className="hint">
                Foreign nationality title (Clock A) — research only, not eligibility. Use country tips when collecting
                DOC_FOREIGN_IUS_SOLI_TITLE.
              </p>
              <Chooser
                label="Birth country for soil-title proof:"
                value={state.birthCountry}
                options={birthCountryOptions}
                disabled={busy}
                onChange={chooseBirth}
              />
              {minorIssueSubgroup.map(flagBox)}
              {birthCountryHints[state.birthCountry] && <p className="hint">{birthCountryHints[state.birthCountry]}</p>}
            </div>
          )}
          {lineGroupTail.map(flagBox)}
          {laterFlagGroups.map((group) => (
            <div key={group.title}>
              <h3>{group.title}</h3>
              {group.flags.map(flagBox)}
            </div>
          ))}
        </fieldset>
      </details>
      <label className="check">
        <input
          type="checkbox"
          checked={state.fromFind}
          disabled={busy}
          onChange={(event) => patch({ fromFind: event.target.checked })}
        />
        Attach places from Find plan when available
      </label>
      <div className="actions">
        <button type="button" className="primary" disabled={busy || projectId === ""} onClick={build}>
          Build citizenship checklist
        </button>
        <button type="button" disabled={busy || projectId === ""} onClick={load}>
          Load saved statuses
        </button>
        <button type="button" disabled={busy || folder === ""} onClick={() => void reveal()}>
          Reveal playbook folder
        </button>
        <Working busy={busy} />
      </div>
      {state.checklist && (
        <ChecklistResult model={state.checklist} tools={tools} minorOn={minorOn} onStatus={setStatus} />
      )}
    </div>
  );
}

function ChecklistResult({
  model,
  tools,
  minorOn,
  onStatus,
}: {
  model: CitizenshipPlan;
  tools: FindTools;
  minorOn: boolean;
  onStatus: (docId: string, status: string) => void;
}) {
  const { busy, state } = tools;
  const summary = summariseDocStatuses(model.documents);
  const showGuides =
    model.foreignIusSoliGuides.length > 0 && (minorOn || model.softFlags.some((f) => f.code === "SF_MINOR_SEZIONI_UNITE"));
  const guides =
    state.birthCountry === ""
      ? model.foreignIusSoliGuides
      : model.foreignIusSoliGuides.filter((g) => g.country === state.birthCountry);
  const regime = model.authRegime;
  return (
    <div className="checklist-result">
      <p className="hint">
        Mirn tracks your paperwork — it never files anything for you. Status words only (Identified → … → Recognized),
        not eligibility.
      </p>
      <p>
        <strong>{model.pathwayId}</strong>
        {model.pathwayTitle && ` — ${model.pathwayTitle}`}
      </p>
      {model.venue && <p>Venue: {model.venue}</p>}
      {regime && (
        <div>
          <p>
            Authentication: {regime.label}
            {regime.country && ` · ${regime.country}`}
            {regime.forced && " · forced"}
          </p>
          {regime.instrument && <p className="hint">{regime.instrument}</p>}
          {regime.overlayNote && <p className="hint">{regime.overlayNote}</p>}
        </div>
      )}
      {model.disclaimer && <p className="hint">{model.disclaimer}</p>}
      {model.adminHalt && (
        <p className="banner banner-error" role="status">
          Admin path halted by red flags — review judicial pathway or counsel before Prenot@Mi.
        </p>
      )}
      {model.redFlags.length > 0 && (
        <ul>
          {model.redFlags.map((f) => (
            <li key={f.code}>
              <strong>{f.code}</strong>
              {f.haltAdmin && " [HALT ADMIN]"} — {f.title}
            </li>
          ))}
        </ul>
      )}
      {model.softFlags.length > 0 && (
        <ul>
          {model.softFlags.map((f) => (
            <li key={f.code}>
              <strong>{f.code}</strong> — {f.title}
              {f.uiPosture && ` (${f.uiPosture})`}
            </li>
          ))}
        </ul>
      )}
      {showGuides && (
        <details>
          <summary>Foreign ius soli title guides (Clock A — research only)</summary>
          <p className="hint">
            Prove foreign nationality from birth vs later/derivative. Not eligibility. Circ. 43347 admin lag may remain.
          </p>
          <ul>
            {guides.map((g) => (
              <li key={g.country}>
                <strong>
                  {g.label} ({g.country})
                </strong>{" "}
                {g.primaryProof}
                {g.packTip && <span> Tip: {g.packTip}</span>}
                {g.conditionalGate && <span> Gate: {g.conditionalGate.require}</span>}
              </li>
            ))}
          </ul>
        </details>
      )}
      <p role="status" className="doc-summary">
        <strong>Document status</strong> · {summary.total} total · {summary.pipelineLabel}
      </p>
      <p className="hint">
        Change a status to save into <code>playbook/citizenship-plan.json</code> (and refresh <code>CITIZENSHIP.md</code>).
        Filing-grade docs listed first.
      </p>
      <ul className="doc-list">
        {sortDocuments(model.documents).map((doc) => (
          <li key={doc.docId}>
            <code>{doc.docId}</code>{" "}
            <select
              aria-label={`Status for ${doc.docId}`}
              value={shownStatus(doc.status)}
              disabled={busy}
              onChange={(event) => onStatus(doc.docId, event.target.value)}
            >
              {docStatusTokens.map((t) => (
                <option key={t} value={t}>
                  {docStatusLabels[t]}
                </option>
              ))}
            </select>{" "}
            <span className="muted">
              {doc.title}
              {doc.filingGrade && " · filing-grade"}
              {doc.requirement === "required" && " · required"}
            </span>
          </li>
        ))}
      </ul>
      {model.stages.length > 0 && (
        <ol className="stages">
          {model.stages.slice(0, 8).map((s) => (
            <li key={s.step}>
              <strong>
                {s.step}. {s.title}
              </strong>
              {s.doneWhen && ` — done when: ${s.doneWhen}`}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
