import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { ErrorBlock, StatusLine } from "../components/ErrorBlock";
import { FilesSavedIn } from "../components/FilesSavedIn";
import { External } from "../components/External";
import { ScreenHeading } from "../components/ScreenHeading";
import { Working } from "../components/Working";
import { issueConfirmToken, openHttpsUrl, previewAndOpen, stopPreview } from "../lib/commands";
import { askConfirm } from "../lib/confirm";
import { checkCloudflare, deployShareSite, getAccessStatus, planAccess } from "../lib/engine";
import { callFailure } from "../lib/errors";
import { isObject } from "../lib/json";
import { readAccessPlan, readAccessStatus, readCloudflareCheck, readDeployResult, unwrapRaw } from "../lib/readers";
import { buildSite } from "../lib/sitePreview";
import { saveSelectedProject } from "../lib/settings";
import { inviteProblem, publishFailure, publishReadiness, type Audience } from "../lib/share";
import { GUIDE_BASE } from "../lib/vendor";
import type { ShareProps } from "./props";

type BusyKind = "cf" | "preview" | "stop" | "check" | "publish" | "apply" | "invite";

export const CHECK_DELAY_MS = 600;

const siteNameFor = (id: string) => (id === "" ? "" : `mirn-${id}`);

const GUIDE = `${GUIDE_BASE}/family-site/`;

function PersonPlusIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
      <circle cx="9" cy="8" r="3.5" />
      <path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6" />
      <path d="M19 8v6M16 11h6" />
    </svg>
  );
}

function EnvelopeIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
      <rect x="3" y="5.5" width="18" height="13" rx="1.5" />
      <path d="M3.5 6.5 12 13l8.5-6.5" />
    </svg>
  );
}

function ShieldIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
      <path d="M12 3 4.5 6v5.5c0 4.4 3.2 8.2 7.5 9.5 4.3-1.3 7.5-5.1 7.5-9.5V6L12 3Z" />
      <path d="m9 12 2 2 4-4" />
    </svg>
  );
}

// The approved tree as a family web site: preview here, who may open it, then
// publish. Every reply belongs to the project and site name it was asked for.
export function ShareScreen({ projectId, onProjectChange }: ShareProps) {
  const id = projectId.trim();
  const [projectField, setProjectField] = useState(projectId);
  const [audience, setAudience] = useState<Audience>("family");
  const [siteName, setSiteName] = useState(siteNameFor(id));
  const [emailField, setEmailField] = useState("");
  const [inviteList, setInviteList] = useState<string[]>([]);
  const [dirty, setDirty] = useState(false);
  const [loginList, setLoginList] = useState<string[]>([]);
  const [gated, setGated] = useState(false);
  const [reason, setReason] = useState<string | null>(null);
  const [connection, setConnection] = useState<{ ok: boolean; hint: string } | null>(null);
  const [builtFolder, setBuiltFolder] = useState<string | null>(null);
  const [site, setSite] = useState<{ url: string | null; live: boolean }>({ url: null, live: false });
  const [accessPreview, setAccessPreview] = useState<string | null>(null);
  const [busyKind, setBusyKind] = useState<BusyKind | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const previewRunning = useRef(false);

  // Project change: a new site name and, for another project, a clean slate.
  const [previous, setPrevious] = useState<string | null>(null);
  if (previous !== id) {
    setPrevious(id);
    setProjectField(projectId);
    setSiteName(siteNameFor(id));
    setDirty(false);
    if (previous !== null) {
      setInviteList([]);
      setLoginList([]);
      setAccessPreview(null);
      setEmailField("");
      setBuiltFolder(null);
      setSite({ url: null, live: false });
      setMessage(null);
      setError(null);
      setConnection(null);
      setGated(false);
      setReason(null);
    }
  }

  // What a reply is checked against when it arrives.
  const latest = useRef({ project: id, site: siteName.trim(), dirty });
  useLayoutEffect(() => {
    latest.current = { project: id, site: siteName.trim(), dirty };
  });
  const scope = useCallback(() => {
    const started = { project: latest.current.project, site: latest.current.site };
    return {
      ...started,
      live: () => latest.current.project === started.project && latest.current.site === started.site,
    };
  }, []);

  const loadGateStatus = useCallback(async () => {
    const s = scope();
    if (s.site === "" || s.project === "") return;
    try {
      const reply = await getAccessStatus(s.site, s.project);
      if (!reply.ok || !s.live()) return;
      const gate = readAccessStatus(reply.data);
      setLoginList(gate.emails);
      setGated(gate.gated);
      setReason(gate.reason);
      if (!latest.current.dirty) {
        if (gate.localEmails.length > 0) setInviteList(gate.localEmails);
        else if (gate.emails.length > 0) setInviteList(gate.emails);
      }
    } catch {
      // a gate status that cannot be read changes nothing
    }
  }, [scope]);

  // The connection check's result, or null when not connected.
  const runCheck = useCallback(async (): Promise<{ ok: boolean; hint: string } | null> => {
    const s = scope();
    let result: { ok: boolean; hint: string } | null = null;
    try {
      const reply = await checkCloudflare();
      if (reply.ok && isObject(unwrapRaw(reply.data))) result = readCloudflareCheck(reply.data);
    } catch {
      result = null;
    }
    if (s.live()) setConnection(result);
    return result;
  }, [scope]);

  const trimmedSite = siteName.trim();
  useEffect(() => {
    // At once, though after this render; the check waits for typing to stop.
    void Promise.resolve().then(loadGateStatus);
    const timer = window.setTimeout(() => void runCheck(), CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [id, trimmedSite, dirty, loadGateStatus, runCheck]);

  const busy = busyKind !== null;
  const begin = (kind: BusyKind) => {
    setBusyKind(kind);
    setError(null);
    setMessage(null);
  };

  // Before publishing or applying the gate: connected, or an error.
  const connected = async (): Promise<boolean> => {
    begin("cf");
    try {
      const result = await runCheck();
      if (result?.ok) return true;
      setError("Cloudflare check failed — see the setup status above.");
      return false;
    } catch (failure) {
      setError(callFailure("check the Cloudflare connection", failure));
      return false;
    } finally {
      setBusyKind(null);
    }
  };

  const buildPreview = async () => {
    if (previewRunning.current) return;
    if (id === "") {
      setError("Pick a project on Home first");
      return;
    }
    previewRunning.current = true;
    begin("preview");
    const s = scope();
    try {
      const built = await buildSite(s.project, audience);
      if (!s.live()) return;
      if (built.kind === "failed") {
        setError(built.error);
        setBuiltFolder(null);
        return;
      }
      if (built.kind === "no-folder") {
        setError("Build finished but no folder path came back");
        return;
      }
      setBuiltFolder(built.folder);
      const address = await previewAndOpen(built.folder);
      if (s.live()) setMessage(`Private tree opened · ${address}`);
    } catch (failure) {
      if (s.live()) setError(callFailure("open the preview in your browser", failure));
    } finally {
      previewRunning.current = false;
      setBusyKind(null);
    }
  };

  const stop = async () => {
    setBusyKind("stop");
    setError(null);
    try {
      await stopPreview(builtFolder);
      setMessage("Local preview stopped");
    } catch (failure) {
      setError(callFailure("stop the local preview", failure));
    } finally {
      setBusyKind(null);
    }
  };

  const checkFirst = async () => {
    if (id === "") {
      setError("Pick a project first");
      return;
    }
    begin("check");
    const s = scope();
    try {
      const reply = await deployShareSite(s.project, { dryRun: true, mode: audience, pagesProject: s.site });
      if (!s.live()) return;
      if (!reply.ok) {
        setError(publishFailure("check the site before publishing", reply.error, audience));
        setSite({ url: null, live: false });
        return;
      }
      const url = readDeployResult(reply.data).url;
      setSite({ url, live: false });
      setMessage(url ? `Looks good — will be at ${url} (nothing uploaded yet)` : "Publish check OK (nothing uploaded)");
    } catch (failure) {
      if (s.live()) setError(callFailure("check the site before publishing", failure));
    } finally {
      setBusyKind(null);
    }
  };

  const publish = async (withoutLogin: boolean) => {
    if (id === "") {
      setError("Pick a project first");
      return;
    }
    if (!(await connected())) return;
    const label = trimmedSite !== "" ? trimmedSite : "(auto-named)";
    const question =
      audience === "public"
        ? `Publish the tree to the web?\n\nSite: ${label}\nContinue?`
        : withoutLogin
          ? `Publish without login?\n\nSite: ${label}\nThis link is public until login is on.\n\nContinue?`
          : `Publish the private tree to the web?\n\nSite: ${label}\nLogin must already be on for this site (invite list applied).\nIf login is not on yet, cancel and use “Turn on login” first — or use “Publish without login…” (public until login is on).\n\nContinue?`;
    if (!askConfirm(question)) return;
    begin("publish");
    const s = scope();
    try {
      const confirmToken = await issueConfirmToken();
      const reply = await deployShareSite(s.project, {
        dryRun: false,
        mode: audience,
        pagesProject: s.site,
        allowUngated: withoutLogin,
        confirmToken,
      });
      if (!s.live()) return;
      if (!reply.ok) {
        setError(publishFailure("publish the site", reply.error, audience));
        return;
      }
      const url = readDeployResult(reply.data).url;
      setSite({ url, live: url !== null });
      if (withoutLogin) setMessage(url ? `Published (ungated — public until login is on) · ${url}` : "Published (ungated)");
      else setMessage(url ? `Published · ${url}` : "Published");
    } catch (failure) {
      if (s.live()) setError(callFailure("publish the site", failure));
    } finally {
      setBusyKind(null);
    }
  };

  const addInvite = (event: FormEvent) => {
    event.preventDefault();
    const address = emailField.trim().toLowerCase();
    const problem = inviteProblem(address, inviteList);
    if (problem) {
      setError(problem);
      return;
    }
    setInviteList([...inviteList, address]);
    setDirty(true);
    setEmailField("");
    setError(null);
  };

  const removeInvite = (address: string) => {
    setInviteList(inviteList.filter((e) => e !== address));
    setDirty(true);
    setMessage(`Removed ${address} from this list — turn on login again to apply the change`);
  };

  const gate = async (apply: boolean) => {
    if (trimmedSite === "") {
      setError("Site name (Pages project) is required");
      return;
    }
    if (inviteList.length === 0) {
      setError("Add at least one email who can open the tree");
      return;
    }
    const emails = [...inviteList];
    if (apply) {
      if (!(await connected())) return;
      const question = `Turn on login so only these people can open the site?\n\n${emails.join("\n")}\n\nRemoved emails lose access on next login (or within about 24h).\n\nContinue?`;
      if (!askConfirm(question)) return;
    }
    begin(apply ? "apply" : "invite");
    const s = scope();
    try {
      const confirmToken = apply ? await issueConfirmToken() : undefined;
      const reply = await planAccess({ pagesProject: s.site, projectId: s.project, emails, apply, confirmToken });
      if (!s.live()) return;
      if (!reply.ok) {
        setError(publishFailure(apply ? "turn on login" : "prepare the invite list", reply.error, audience));
        setAccessPreview(null);
        return;
      }
      setAccessPreview(readAccessPlan(reply.data).jsonPreview);
      if (apply) {
        setDirty(false);
        setLoginList(emails);
        setMessage(`Login updated for ${emails.length} email(s) — removed addresses are revoked on apply`);
        await loadGateStatus();
      } else {
        setMessage(`Invite list ready for ${emails.length} email(s) — not applied yet`);
      }
    } catch (failure) {
      if (s.live()) setError(callFailure(apply ? "turn on login" : "prepare the invite list", failure));
    } finally {
      setBusyKind(null);
    }
  };

  const useProject = (event: FormEvent) => {
    event.preventDefault();
    const value = projectField.trim();
    if (value === "") return;
    saveSelectedProject(value);
    onProjectChange(value);
    if (trimmedSite === "") setSiteName(`mirn-${value}`);
  };

  const readiness = publishReadiness({
    connected: connection?.ok === true,
    siteName,
    audience,
    gated,
    loginList,
    inviteList,
    reason,
  });
  const noProject = id === "";

  return (
    <section className="screen share-screen">
      <ScreenHeading>Share</ScreenHeading>
      <p className="lede">
        Open the tree here, invite who can open it, turn on login, then publish. Full SSNs never go on the website — only
        last four digits when needed.
      </p>

      <div className="panel">
        <h2>What you need</h2>
        <ol>
          <li>A free Cloudflare account to host the family site.</li>
          <li>A site name — pre-filled as “mirn-&lt;project&gt;”, and you can change it.</li>
          <li>
            A Cloudflare API token or <code>wrangler login</code>, tested with Check under Publish online.
          </li>
          <li>The e-mail addresses to allow; they sign in with a one-time code.</li>
          <li>Preview the tree on this computer first.</li>
          <li>Then Turn on login → Check first → Publish.</li>
        </ol>
        <p className="hint">
          Full walkthrough: <External href={GUIDE}>{GUIDE.replace(/^https?:\/\//, "")}</External> (opens in your browser).
        </p>
      </div>

      <form className="project-picker" onSubmit={useProject}>
        <label htmlFor="share-project">Project</label>
        <input
          id="share-project"
          value={projectField}
          spellCheck={false}
          autoComplete="off"
          disabled={busy}
          onChange={(event) => setProjectField(event.target.value)}
        />
        <button type="submit" disabled={busy}>
          Use
        </button>
      </form>
      <FilesSavedIn />

      <div className="panel setup-status">
        <h2>Setup status</h2>
        <button
          type="button"
          disabled={busy}
          onClick={() => {
            void loadGateStatus();
            void runCheck();
          }}
        >
          Refresh setup status
        </button>
        <ul className="readiness">
          {readiness.rows.map((row) => (
            <li key={row.label}>
              <span className={row.ok ? "dot dot-ok" : "dot dot-pending"} aria-hidden="true" />
              <strong>{row.label}</strong>
              <span className="visually-hidden">{row.ok ? " (done)" : " (to do)"}</span> — {row.text}
            </li>
          ))}
        </ul>
        <p className="hint">{readiness.hint}</p>
      </div>

      <div className="panel">
        <h2>1. Preview on this computer</h2>
        <label className="fields">
          Audience
          <select
            value={audience}
            disabled={busy}
            onChange={(event) => setAudience(event.target.value === "public" ? "public" : "family")}
          >
            <option value="family">Family</option>
            <option value="public">More redacted</option>
          </select>
        </label>
        <p className="hint">Same private chart as the Tree tab — opens in your browser.</p>
        <div className="actions">
          <button type="button" className="primary" disabled={busy || noProject} onClick={() => void buildPreview()}>
            {busyKind === "preview" ? "Opening…" : "Build & open tree"}
          </button>
          <button type="button" disabled={busy || !builtFolder} onClick={() => void stop()}>
            {busyKind === "stop" ? "Stopping…" : "Stop preview"}
          </button>
          <Working busy={busyKind === "preview" || busyKind === "check" || busyKind === "publish"} />
        </div>
        {builtFolder && <p className="mono">{builtFolder}</p>}
      </div>

      <div className="panel">
        <h2>
          <PersonPlusIcon /> 2. Who can open it
        </h2>
        <p className="hint">
          A family site needs invite e-mails and a Cloudflare Access login on before it is published. Removing someone
          only marks the list as changed until you apply login again; removed people lose access on their next login or
          within about 24 hours.
        </p>
        <div className="inline-form">
          <label htmlFor="share-site">Site name</label>
          <input
            id="share-site"
            value={siteName}
            placeholder="mirn-my-family"
            spellCheck={false}
            disabled={busy}
            onChange={(event) => setSiteName(event.target.value)}
          />
          <button type="button" disabled={busy || trimmedSite === ""} onClick={() => void loadGateStatus()}>
            Refresh login list
          </button>
        </div>
        <p>
          {loginList.length > 0
            ? `Current login list: ${loginList.join(", ")}${dirty ? " · local edits not applied yet" : ""}`
            : "No Cloudflare Access login list loaded yet."}
        </p>
        <form className="inline-form" noValidate onSubmit={addInvite}>
          <label htmlFor="share-email">
            <EnvelopeIcon /> Email
          </label>
          <input
            id="share-email"
            type="email"
            value={emailField}
            placeholder="cousin@example.com"
            disabled={busy}
            onChange={(event) => setEmailField(event.target.value)}
          />
          <button type="submit" disabled={busy}>
            Add
          </button>
        </form>
        {inviteList.length === 0 ? (
          <p className="muted">No one invited yet.</p>
        ) : (
          <ul className="chips">
            {inviteList.map((address) => (
              <li key={address} className="chip">
                {address}
                <button
                  type="button"
                  className="link-button"
                  aria-label={`Remove ${address}`}
                  disabled={busy}
                  onClick={() => removeInvite(address)}
                >
                  Remove
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="actions">
          <button type="button" disabled={busy || inviteList.length === 0} onClick={() => void gate(false)}>
            {busyKind === "invite" ? "Previewing…" : "Preview invite list"}
          </button>
          <button type="button" className="warning" disabled={busy || inviteList.length === 0} onClick={() => void gate(true)}>
            <ShieldIcon /> {busyKind === "apply" ? "Applying…" : dirty ? "Apply changes…" : "Turn on login…"}
          </button>
        </div>
        {accessPreview && (
          <pre className="json-block" tabIndex={0} aria-label="Access plan">
            {accessPreview}
          </pre>
        )}
      </div>

      <div className="panel">
        <h2>3. Publish online</h2>
        <p className="hint">
          <strong>Check first</strong> does not upload. For family sites, <strong>Publish</strong> requires login already
          on — otherwise the engine blocks the upload.
        </p>
        <div className="actions">
          <button type="button" disabled={busy || noProject} onClick={() => void checkFirst()}>
            {busyKind === "check" ? "Checking…" : "Check first"}
          </button>
          <button type="button" className="primary" disabled={busy || noProject} onClick={() => void publish(false)}>
            {busyKind === "publish" ? "Publishing…" : "Publish…"}
          </button>
          {audience === "family" && (
            <button
              type="button"
              className="warning"
              title="Override: public until Access is on"
              disabled={busy || noProject}
              onClick={() => void publish(true)}
            >
              Publish without login…
            </button>
          )}
        </div>
        {site.url && (
          <p className="banner banner-ok">
            {site.live ? (
              <>
                Link:{" "}
                <button type="button" className="link-button" onClick={() => void openSite(site.url ?? "", setError)}>
                  {site.url}
                </button>
              </>
            ) : (
              `Will be at ${site.url} (not live yet)`
            )}
          </p>
        )}
      </div>

      <ErrorBlock message={error} onDismiss={() => setError(null)} />
      <StatusLine message={message} />
    </section>
  );
}

async function openSite(url: string, setError: (text: string) => void) {
  try {
    await openHttpsUrl(url);
  } catch (failure) {
    setError(callFailure("open the site", failure));
  }
}
