import { External } from "../../components/External";
import { Working } from "../../components/Working";
import { getProjectStatus, issueConfirmToken, pickFiles } from "../../lib/commands";
import { askConfirm } from "../../lib/confirm";
import {
  annotateText,
  auditExhibits,
  getPipelineStatus,
  matchPipeline,
  planPlaybook,
  proposeAllPackets,
  proposeCandidate,
  runPipeline,
  runPlaybook,
  runPortal,
  submitHtr,
} from "../../lib/engine";
import { replyFailure } from "../../lib/errors";
import { isObject } from "../../lib/json";
import { previewText, readHtrSubmit, readPlaybookPlan, readPlaybookRun, readPortalRun, readTintAnnotate } from "../../lib/readers";
import { storedVaultRoot } from "../../lib/settings";
import type { MirnResponse } from "../../lib/types";
import { GUIDE_BASE } from "../../lib/vendor";
import { cleanSha, firstFsTaskFile, isFullSha, newFindsOutcome, SHA_NEEDED } from "./newFinds";
import type { FindState, FindTools } from "./state";

export const portalLabels: Record<FindState["source"], string> = {
  antenati: "Italian archives (Antenati)",
  ancestry: "Ancestry",
  fs: "FamilySearch",
};

const IMAGES = { name: "Images", extensions: ["png", "jpg", "jpeg", "tif", "tiff", "webp"] };
const FS_TASK_NEEDED = "FamilySearch needs a task file — click “Make checklist” first, or pick a task…";
const ANCESTRY_PRACTICE_ONLY =
  "Ancestry is practice-only in this version. Use “Practice this source”, or switch to Antenati or FamilySearch for a real search (you will be asked to confirm).";

async function tasksFolder(project: string, fromReply: string | null): Promise<string> {
  if (fromReply) return fromReply;
  try {
    const status = await getProjectStatus(project, storedVaultRoot());
    const root = typeof status?.vaultRoot === "string" ? status.vaultRoot.trim() : "";
    return root === "" ? "" : `${root.replace(/\/+$/, "")}/${project}/playbook/tasks`;
  } catch {
    return "";
  }
}

// The document pipeline, practice handwriting, practice runs, one-source
// search and Italian hints. Every find waits on Approve.
export function AdvancedTools({ tools }: { tools: FindTools }) {
  const { state, busy, patch, act, projectId, onOpenApprove } = tools;
  const label = portalLabels[state.source];
  const needProject = (text = "Pick a project first") => {
    if (projectId !== "") return false;
    patch({ error: text });
    return true;
  };
  const failedReply = (action: string, reply: MirnResponse, clearOutput = true) => {
    const error = replyFailure(action, reply.error);
    patch(clearOutput ? { error, output: null } : { error });
  };

  const afterNewFinds = async (project: string, headline: string, data: unknown, live: () => boolean) => {
    if (!live()) return;
    const result = await proposeAllPackets(project);
    if (!live()) return;
    const outcome = newFindsOutcome(headline, result);
    patch({ ...outcome, output: previewText(data) });
  };

  const makeChecklist = () => {
    if (needProject("Pick a project on Home first")) return;
    act("make the checklist", async (project, live) => {
      patch({ error: null });
      const reply = await planPlaybook(project);
      if (!live()) return;
      if (!reply.ok) return failedReply("make the checklist", reply);
      const plan = readPlaybookPlan(reply.data);
      let message = `Checklist ready · ${plan.tasks.length} next step(s)`;
      const folder = await tasksFolder(project, plan.tasksDir);
      if (!live()) return;
      const taskFile = state.taskFile.trim() === "" ? firstFsTaskFile(plan.tasks, folder) : null;
      if (folder !== "") message += ` saved under ${folder}`;
      patch({ message, output: previewText(reply.data), ...(taskFile ? { taskFile } : {}) });
    });
  };

  const practiceRun = () => {
    if (needProject()) return;
    act("run the practice", async (project, live) => {
      patch({ error: null });
      const reply = await runPlaybook(project, { portals: "cassette", only: state.practiceFilter.trim() });
      if (!live()) return;
      if (!reply.ok) return failedReply("run the practice", reply);
      const run = readPlaybookRun(reply.data);
      await afterNewFinds(
        project,
        `Practice run finished · ${run.packetCount} made-up find(s) saved. These are sample records shipped with Mirn, not real archive results, and they never change your tree`,
        reply.data,
        live,
      );
    });
  };

  const searchSource = (real: boolean) => {
    if (needProject()) return;
    const source = state.source;
    const task = state.taskFile.trim();
    if (source === "fs" && task === "") {
      patch({ error: FS_TASK_NEEDED });
      return;
    }
    if (real && source === "ancestry") {
      patch({ error: ANCESTRY_PRACTICE_ONLY });
      return;
    }
    if (
      real &&
      !askConfirm(
        `This will search ${label} for real (not the practice sample).\n\nResults still need your Approve before they enter the tree.\n\nContinue?`,
      )
    ) {
      return;
    }
    // Token and project are taken only now, after the dialog.
    act(`search ${label}`, async (project, live) => {
      const confirmToken = real ? await issueConfirmToken() : undefined;
      if (!live()) return;
      patch({ error: null });
      const reply = await runPortal(project, { portal: source, mode: real ? "live" : "cassette", task, confirmToken });
      if (!live()) return;
      if (!reply.ok) return failedReply(`search ${label}`, reply);
      const run = readPortalRun(reply.data);
      const headline =
        (real ? `Real search · ${label}` : `Practice search · ${label} · made-up sample record, not a real archive result`) +
        (run.packetId ? ` · find ${run.packetId}` : "");
      await afterNewFinds(project, headline, reply.data, live);
    });
  };

  const pickTask = async () => {
    const paths = await pickFiles({ title: "Choose a research task JSON", filters: [{ name: "Task JSON", extensions: ["json"] }] }).catch(
      (): string[] => [],
    );
    const chosen = paths.find((p) => p.toLowerCase().endsWith(".json")) ?? paths[0];
    if (chosen) patch({ taskFile: chosen });
  };

  const pickImage = async () => {
    const paths = await pickFiles({ title: "Choose a document image", filters: [IMAGES] }).catch((): string[] => []);
    if (paths[0]) patch({ htrImage: paths[0] });
  };

  const practiceDraft = () => {
    if (needProject()) return;
    if (state.htrImage.trim() === "") {
      patch({ error: "Choose a photo or scan of an old record first" });
      return;
    }
    if (state.htrPerson === "") {
      patch({
        error:
          state.treePeople.length === 0
            ? "There is nobody in your tree yet, so a reading has nowhere to go.\n\nImport a GEDCOM on Home first, or approve a find that adds someone — then come back and read the handwriting."
            : "Choose who this record is about first. Mirn needs a person before a reading can go to Approve.",
      });
      return;
    }
    const image = state.htrImage.trim();
    const person = state.htrPerson;
    act("read the handwriting", async (project, live) => {
      patch({ error: null, message: null, output: null });
      const reply = await submitHtr(project, image, { person });
      if (!live()) return;
      if (!reply.ok) return failedReply("read the handwriting", reply, false);
      const read = readHtrSubmit(reply.data);
      if (read.transcriptPreview) patch({ hintText: read.transcriptPreview });
      await afterNewFinds(
        project,
        read.packetId
          ? `Practice handwriting draft ready (${read.packetId}) — not real OCR`
          : "Practice handwriting draft ready — not real OCR",
        reply.data,
        live,
      );
    });
  };

  const runOnPhotos = () => {
    if (needProject()) return;
    const withMatch = state.withMatch;
    act("run the doc pipeline", async (project, live) => {
      patch({ error: null, message: null, output: null, findsProposed: false });
      const images = await pickFiles({ title: "Choose document photos (images only)", filters: [IMAGES] });
      if (!live()) return;
      if (images.length === 0) {
        patch({ message: "No images selected" });
        return;
      }
      const reply = await runPipeline(project, { images, withMatch });
      if (!live()) return;
      if (!reply.ok) return failedReply("run the doc pipeline", reply, false);
      const data = isObject(reply.data) ? reply.data : {};
      const status = typeof data.status === "string" ? data.status : "done";
      const job = typeof data.job_id === "string" ? ` (${data.job_id})` : "";
      patch({
        message: `Doc pipeline ${status}${job}${withMatch ? " · match on" : ""} — candidates stay provisional; Approve still required`,
        output: previewText(reply.data),
      });
    });
  };

  // The simple tools: one call, a fixed message, the reply shown.
  const simple = (
    action: string,
    call: (project: string) => Promise<MirnResponse>,
    message: string,
    extra: Partial<FindState> = {},
    clear: Partial<FindState> = {},
  ) =>
    act(action, async (project, live) => {
      patch({ error: null, ...clear });
      const reply = await call(project);
      if (!live()) return;
      if (!reply.ok) return failedReply(action, reply, false);
      patch({ message, output: previewText(reply.data), ...extra });
    });

  const sha = cleanSha(state.sha256);
  const matchOnly = () => {
    if (needProject()) return;
    if (!isFullSha(state.sha256)) {
      patch({ error: SHA_NEEDED });
      return;
    }
    simple("match the document", (p) => matchPipeline(p, sha), "Match candidates (PROVISIONAL — review band only)");
  };

  const propose = () => {
    if (needProject()) return;
    const candidate = state.candidateId.trim();
    if (!isFullSha(state.sha256) || candidate === "") {
      patch({ error: "Propose needs sha256 + candidate id from candidates.json" });
      return;
    }
    simple(
      "propose the candidate",
      (p) => proposeCandidate(p, sha, candidate),
      "Candidate proposed → pending packet (Approve required for truth.ged)",
      { findsProposed: true },
      { findsProposed: false },
    );
  };

  const hints = () => {
    const text = state.hintText.trim();
    if (text === "") {
      patch({ error: "Paste Italian act text first" });
      return;
    }
    act("find Italian hints", async (_project, live) => {
      patch({ error: null, message: null, output: null });
      const reply = await annotateText(text, { mode: "mock" });
      if (!live()) return;
      if (!reply.ok) return failedReply("find Italian hints", reply, false);
      const read = readTintAnnotate(reply.data);
      const mode = read.mode ?? "mock";
      const head =
        read.entityCount > 0 ? `Italian hints (${mode}): ${read.entityCount} name/place tag(s)` : `Italian hints (${mode}): no tags found`;
      patch({
        message: `${head} — suggestions only, not added to your tree`,
        output: read.lines.length > 0 ? read.lines.join("\n") : previewText(reply.data),
      });
    });
  };

  const people = state.treePeople;
  const shaOk = isFullSha(state.sha256);
  return (
    <>
      <div className="panel">
        <h2>Doc pipeline (photos → match)</h2>
        <p className="hint">
          Match scores names against your tree. Candidates stay provisional and never write the tree; “Propose candidate”
          queues one on Approve.
        </p>
        <label className="check">
          <input
            type="checkbox"
            checked={state.withMatch}
            disabled={busy}
            onChange={(event) => patch({ withMatch: event.target.checked })}
          />
          Run RapidFuzz match after structure
        </label>
        <div className="actions">
          <button type="button" disabled={busy} onClick={runOnPhotos}>
            Run on photos…
          </button>
          <Working busy={busy} />
          <button type="button" disabled={busy} onClick={() => !needProject() && simple("read the pipeline status", getPipelineStatus, "Pipeline status")}>
            Status
          </button>
          <button
            type="button"
            disabled={busy}
            onClick={() => !needProject() && simple("audit the exhibits", auditExhibits, "Exhibit audit — all claims covered")}
          >
            Audit exhibits
          </button>
        </div>
        <div className="inline-form">
          <label>
            sha256 (processed folder)
            <input
              aria-label="Source sha256"
              value={state.sha256}
              disabled={busy}
              spellCheck={false}
              onChange={(event) => patch({ sha256: event.target.value })}
            />
          </label>
          <button type="button" disabled={busy || !shaOk} onClick={matchOnly}>
            Match only
          </button>
        </div>
        <div className="inline-form">
          <label>
            candidate id
            <input
              aria-label="Candidate id"
              value={state.candidateId}
              disabled={busy}
              spellCheck={false}
              onChange={(event) => patch({ candidateId: event.target.value })}
            />
          </label>
          <button type="button" disabled={busy || !shaOk || state.candidateId.trim() === ""} onClick={propose}>
            Propose candidate →
          </button>
          {state.findsProposed && (
            <button type="button" onClick={() => onOpenApprove(projectId)}>
              Open Approve →
            </button>
          )}
        </div>
      </div>

      <div className="panel">
        <h2>Read old handwriting (practice)</h2>
        <p className="hint">
          This draft is a practice mock — Mirn does not really read Italian handwriting yet. Type real acts under
          Documents. <External href={`${GUIDE_BASE}/handwriting/`}>How this works today</External>
        </p>
        <div className="inline-form">
          <label>
            Photo or scan
            <input
              value={state.htrImage}
              placeholder="Pick a JPG/PNG from your files"
              disabled={busy}
              onChange={(event) => patch({ htrImage: event.target.value })}
            />
          </label>
          <button type="button" disabled={busy} onClick={() => void pickImage()}>
            Choose image…
          </button>
        </div>
        <label className="fields">
          Who is this record about?
          <select
            value={state.htrPerson}
            disabled={busy || people.length === 0}
            onChange={(event) => patch({ htrPerson: event.target.value })}
          >
            <option value="">Choose a person…</option>
            {people.map((p) => (
              <option key={p.xref} value={p.xref}>
                {p.name.trim() !== "" ? `${p.name} (${p.xref})` : p.xref}
              </option>
            ))}
          </select>
        </label>
        {people.length === 0 && (
          <p className="hint">
            Your tree has nobody in it yet, so a reading would have nowhere to go. Import a GEDCOM on Home, or approve a
            find that adds someone first.
          </p>
        )}
        <button type="button" disabled={busy || projectId === "" || state.htrPerson === ""} onClick={practiceDraft}>
          Run practice draft
        </button>
      </div>

      <details className="panel">
        <summary>
          Practice &amp; advanced tools
          <span className="muted"> — sample records, one-source search, Italian text hints</span>
        </summary>
        <h3>
          Practice run <span className="badge">Practice data</span>
        </h3>
        <p className="hint">
          These records are made up and ship with Mirn. They show how finds reach Approve and never change your tree.
        </p>
        <label className="fields">
          Limit to (optional)
          <input
            value={state.practiceFilter}
            placeholder="e.g. antenati — leave blank for all"
            disabled={busy}
            onChange={(event) => patch({ practiceFilter: event.target.value })}
          />
        </label>
        <div className="actions">
          <button type="button" disabled={busy} onClick={makeChecklist}>
            Make checklist
          </button>
          <button type="button" disabled={busy} onClick={practiceRun}>
            Run practice records (not real)
          </button>
          <Working busy={busy} />
        </div>
        <h3>Search one source</h3>
        <p className="hint">
          Practice uses fake records stored on this computer. A real search exists for Antenati and FamilySearch and asks
          you to confirm first; Ancestry is practice-only. Either way, results wait on Approve.
        </p>
        <label className="fields">
          Source
          <select
            value={state.source}
            disabled={busy}
            onChange={(event) => patch({ source: event.target.value as FindState["source"] })}
          >
            {(Object.keys(portalLabels) as FindState["source"][]).map((key) => (
              <option key={key} value={key}>
                {portalLabels[key]}
              </option>
            ))}
          </select>
        </label>
        {state.source === "fs" && (
          <div className="inline-form">
            <label>
              FamilySearch task file
              <input
                value={state.taskFile}
                placeholder="Usually filled by Make checklist"
                disabled={busy}
                onChange={(event) => patch({ taskFile: event.target.value })}
              />
            </label>
            <button type="button" disabled={busy} onClick={() => void pickTask()}>
              Pick file…
            </button>
          </div>
        )}
        <div className="actions">
          <button type="button" disabled={busy} onClick={() => searchSource(false)}>
            Practice this source (not real)
          </button>
          <button
            type="button"
            className="warning"
            disabled={busy || state.source === "ancestry"}
            title={state.source === "ancestry" ? "Ancestry is practice-mode only" : "Real online search — confirm required"}
            onClick={() => searchSource(true)}
          >
            Search {label} for real…
          </button>
          <Working busy={busy} />
        </div>
        <h3>Italian name / place hints</h3>
        <p className="hint">Tags names and places in Italian record text. Suggestions only — nothing is added to your tree.</p>
        <textarea
          rows={4}
          aria-label="Italian act text"
          value={state.hintText}
          placeholder="Paste Italian act text here"
          disabled={busy}
          onChange={(event) => patch({ hintText: event.target.value })}
        />
        <button type="button" disabled={busy || state.hintText.trim() === ""} onClick={hints}>
          Suggest names &amp; places
        </button>
      </details>
    </>
  );
}
