import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { MessageText } from "../components/ErrorBlock";
import { ScreenHeading } from "../components/ScreenHeading";
import { useBusy } from "../components/hooks";
import { copyText } from "../lib/clipboard";
import { callRun, issueConfirmToken } from "../lib/commands";
import { askConfirm } from "../lib/confirm";
import { readProjectList, readSecretRegistry, replyText, type ProjectEntry, type SecretEntry } from "../lib/readers";
import { maskedValue, REVEAL_HOLD_MS, secretsFailure, statusLine } from "../lib/secrets";
import { withVaultRoot } from "../lib/settings";
import type { MirnResponse } from "../lib/types";
import { PassphraseDialog } from "./secrets/PassphraseDialog";
import type { SecretsProps } from "./props";

interface Revealed {
  secretId: string;
  value: string;
  last4: string;
  visible: boolean;
}

type Pending =
  | { kind: "add"; person: string; secretKind: string; value: string; twice: boolean }
  | { kind: "reveal"; secretId: string; last4: string };

function send(cmd: string, projectId: string | undefined, args: Record<string, unknown>): Promise<MirnResponse> {
  return callRun(withVaultRoot(projectId === undefined ? { cmd, args } : { cmd, projectId, args }));
}

function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === "string" ? failure : "";
}

const short = (id: string) => `${id.slice(0, 8)}…`;

// Identity secrets: the registry by last four digits, adding one, and a
// confirmed, audited reveal held in memory for a minute.
export function SecretsScreen({ initialProjectId }: SecretsProps) {
  const [projects, setProjects] = useState<ProjectEntry[]>([]);
  const [project, setProject] = useState(initialProjectId ?? "");
  const [registry, setRegistry] = useState<SecretEntry[]>([]);
  const [status, setStatus] = useState("Select a project to load the registry.");
  const [person, setPerson] = useState("");
  const [kind, setKind] = useState("ssn");
  const [value, setValue] = useState("");
  const [pending, setPending] = useState<Pending | null>(null);
  const [revealed, setRevealedState] = useState<Revealed | null>(null);
  const { busy, run } = useBusy();
  const timer = useRef<number | undefined>(undefined);

  // Every change of the revealed value restarts its minute; none outlives it.
  const setRevealed = useCallback((next: Revealed | null) => {
    window.clearTimeout(timer.current);
    timer.current = undefined;
    setRevealedState(next);
    if (next) timer.current = window.setTimeout(() => setRevealedState(null), REVEAL_HOLD_MS);
  }, []);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const loadProjects = useCallback(
    () =>
      run(async () => {
        try {
          const reply = await send("project.list", undefined, {});
          if (!reply.ok) {
            setStatus(statusLine({ ok: false, action: "project.list", message: reply.error?.message }));
            return;
          }
          const rows = readProjectList(reply.data);
          setProjects(rows);
          setStatus(rows.length === 0 ? "No projects in vault — create one on Home first." : `Loaded ${rows.length} project(s).`);
          const first = rows[0];
          if (first) setProject((chosen) => (chosen === "" ? first.project_id : chosen));
        } catch (failure) {
          setStatus(secretsFailure("project.list", messageOf(failure) || "desktop bridge unavailable"));
        }
      }),
    [run],
  );

  const loadRegistry = useCallback(
    (id: string) =>
      run(async () => {
        if (id === "") {
          setRegistry([]);
          return;
        }
        setRevealed(null);
        try {
          const reply = await send("vault.secret.registry", id, {});
          if (!reply.ok) {
            setRegistry([]);
            setStatus(statusLine({ ok: false, action: "registry", message: reply.error?.message }));
            return;
          }
          const rows = readSecretRegistry(reply.data);
          setRegistry(rows);
          const line = statusLine({ ok: true, action: "registry", argv: reply.meta?.argv, exitCode: reply.meta?.exitCode });
          setStatus(`${line} — ${rows.length} ${rows.length === 1 ? "entry" : "entries"} (last4 only)`);
        } catch (failure) {
          setStatus(secretsFailure("registry", messageOf(failure)));
        }
      }),
    [run, setRevealed],
  );

  // The registry loads after the project list, so that its status line is
  // the one left standing.
  const projectsLoaded = useRef<Promise<void> | null>(null);
  useEffect(() => {
    projectsLoaded.current = loadProjects();
  }, [loadProjects]);

  // The screen follows the app's project, never the other way round.
  const [followed, setFollowed] = useState(initialProjectId);
  if (followed !== initialProjectId) {
    setFollowed(initialProjectId);
    if (initialProjectId) setProject(initialProjectId);
  }

  useEffect(() => {
    if (project === "") return;
    let gone = false;
    void (projectsLoaded.current ?? Promise.resolve()).then(() => {
      if (!gone) void loadRegistry(project);
    });
    return () => {
      gone = true;
    };
  }, [project, loadRegistry]);

  const submitAdd = (event: FormEvent) => {
    event.preventDefault();
    if (project === "" || person.trim() === "" || kind === "" || value === "") {
      setStatus("Project, person, kind, and value are required to add a secret.");
      return;
    }
    // An empty registry means a new envelope: a typo there would lock the
    // secret away for good, so the passphrase is asked twice.
    setPending({ kind: "add", person: person.trim(), secretKind: kind, value, twice: registry.length === 0 });
  };

  const add = (p: Extract<Pending, { kind: "add" }>, passphrase: string) =>
    run(async () => {
      setValue("");
      try {
        const reply = await send("vault.secret.add", project, {
          person: p.person,
          kind: p.secretKind,
          value: p.value,
          passphrase,
        });
        if (!reply.ok) {
          setStatus(statusLine({ ok: false, action: "secret.add", message: reply.error?.message }));
          return;
        }
        const id = replyText(reply.data);
        const line = statusLine({ ok: true, action: "secret.add", argv: reply.meta?.argv, exitCode: reply.meta?.exitCode });
        setStatus(id ? `${line} — id ${short(id)}` : line);
        await loadRegistry(project);
      } catch (failure) {
        setStatus(secretsFailure("secret.add", messageOf(failure)));
      }
    });

  const askReveal = (entry: SecretEntry) => {
    if (project === "") return;
    const question =
      `Reveal secret ${short(entry.secret_id)} (${entry.kind}, last4 ${entry.last4})?\n\n` +
      "This is audited. Passphrase required. Value is shown once in-app (not logged).";
    if (!askConfirm(question)) return;
    setPending({ kind: "reveal", secretId: entry.secret_id, last4: entry.last4 });
  };

  const reveal = (p: Extract<Pending, { kind: "reveal" }>, passphrase: string) =>
    run(async () => {
      try {
        const confirmToken = await issueConfirmToken();
        const reply = await send("vault.secret.reveal", project, { secretId: p.secretId, passphrase, confirmToken });
        if (!reply.ok) {
          setStatus(statusLine({ ok: false, action: "secret.reveal", message: reply.error?.message }));
          return;
        }
        // Only text: a bare number would have lost its leading zeros.
        const plain = replyText(reply.data);
        if (plain === undefined) {
          setStatus("secret.reveal ok but no value in response.");
          return;
        }
        setRevealed({ secretId: p.secretId, value: plain, last4: p.last4, visible: false });
        const line = statusLine({ ok: true, action: "secret.reveal", argv: reply.meta?.argv, exitCode: reply.meta?.exitCode });
        setStatus(`${line} — value held in UI only (masked; copy is explicit)`);
      } catch (failure) {
        setStatus(secretsFailure("secret.reveal", messageOf(failure)));
      }
    });

  const onSubmitPassphrase = (passphrase: string) => {
    const p = pending;
    setPending(null);
    if (!p) return;
    if (p.kind === "add") void add(p, passphrase);
    else void reveal(p, passphrase);
  };

  const onCancel = () => setPending(null);

  const copy = async () => {
    if (!revealed) return;
    const copied = await copyText(revealed.value);
    setStatus(copied ? "Copied once to clipboard (explicit user action)." : "Clipboard copy failed — select text manually.");
  };

  return (
    <section className="screen secrets-screen">
      <ScreenHeading>Secrets</ScreenHeading>
      <p className="lede">
        Identity secrets stay in the vault. Registry shows last4 only. Reveal is confirm-gated and never logged.
      </p>
      <div className="actions">
        <label className="fields">
          Project
          <select
            value={project}
            disabled={busy || projects.length === 0}
            onChange={(event) => setProject(event.target.value)}
          >
            {projects.length === 0 ? (
              <option value={project}>— no projects —</option>
            ) : (
              <>
                {!projects.some((p) => p.project_id === project) && <option value={project}>{project}</option>}
                {projects.map((p) => (
                  <option key={p.project_id} value={p.project_id}>
                    {p.project_id}
                  </option>
                ))}
              </>
            )}
          </select>
        </label>
        <button type="button" disabled={busy} onClick={() => void loadProjects()}>
          Refresh projects
        </button>
        <button type="button" disabled={busy || project === ""} onClick={() => void loadRegistry(project)}>
          Refresh registry
        </button>
      </div>

      <form className="panel" onSubmit={submitAdd} aria-label="Add secret">
        <h2>Add secret</h2>
        <div className="row">
          <label className="fields">
            Person
            <input
              value={person}
              placeholder="Person ID (e.g. @I1@)"
              disabled={busy}
              spellCheck={false}
              onChange={(event) => setPerson(event.target.value)}
            />
          </label>
          <label className="fields">
            Kind
            <select value={kind} disabled={busy} onChange={(event) => setKind(event.target.value)}>
              <option value="ssn">SSN</option>
              <option value="other">Other</option>
            </select>
          </label>
          <label className="fields">
            Value
            <input
              type="password"
              autoComplete="off"
              value={value}
              placeholder="Secret value"
              disabled={busy}
              onChange={(event) => setValue(event.target.value)}
            />
          </label>
          <button type="submit" disabled={busy || project === "" || value === ""}>
            Add…
          </button>
        </div>
        <p className="hint">Passphrase is collected next. Value and passphrase go to the engine via stdin — never on the command line.</p>
      </form>

      <div className="panel">
        <h2>Registry (non-secret)</h2>
        {registry.length === 0 ? (
          <p>No registry entries for this project.</p>
        ) : (
          <table className="manifest-table">
            <thead>
              <tr>
                <th>Person</th>
                <th>Kind</th>
                <th>Last4</th>
                <th>Id</th>
                <th>
                  <span className="visually-hidden">Action</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {registry.map((entry) => (
                <tr key={entry.secret_id}>
                  <td>{entry.person_xref}</td>
                  <td>{entry.kind}</td>
                  <td>
                    <code>{entry.last4}</code>
                  </td>
                  <td>
                    <code title={entry.secret_id}>{short(entry.secret_id)}</code>
                  </td>
                  <td>
                    <button type="button" disabled={busy} onClick={() => askReveal(entry)}>
                      Reveal…
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>

      {revealed && (
        <div className="panel reveal-panel">
          <h2>Revealed (session only · clears in 60s)</h2>
          <p>
            <code>{short(revealed.secretId)}</code> ·{" "}
            <span className="mono revealed-value">
              {revealed.visible ? revealed.value : maskedValue(revealed.value, revealed.last4)}
            </span>
          </p>
          <div className="actions">
            <button type="button" onClick={() => setRevealed({ ...revealed, visible: !revealed.visible })}>
              {revealed.visible ? "Hide" : "Show once"}
            </button>
            <button type="button" onClick={() => void copy()}>
              Copy (explicit)
            </button>
            <button type="button" onClick={() => setRevealed(null)}>
              Clear from UI
            </button>
          </div>
        </div>
      )}

      <p className="status-line" role="status">
        <MessageText text={status} inline />
      </p>

      {pending && (
        <PassphraseDialog
          title={pending.kind === "add" ? "Passphrase to encrypt secret" : "Passphrase to reveal secret"}
          confirmLabel={pending.kind === "add" ? "Add secret" : "Reveal"}
          twice={pending.kind === "add" && pending.twice}
          onSubmit={onSubmitPassphrase}
          onCancel={onCancel}
        />
      )}
    </section>
  );
}
