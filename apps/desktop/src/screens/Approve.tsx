import { useCallback, useEffect, useRef, useState } from "react";
import { ErrorBlock, StatusLine } from "../components/ErrorBlock";
import { FilesSavedIn } from "../components/FilesSavedIn";
import { useBusy, useDismiss, useLatest } from "../components/hooks";
import { ProjectPicker } from "../components/ProjectPicker";
import { ScreenHeading } from "../components/ScreenHeading";
import { Working } from "../components/Working";
import { approveQuestion, approvedSubject, factLine } from "../lib/approval";
import { getProjectStatus, issueConfirmToken, revealPath } from "../lib/commands";
import { askConfirm } from "../lib/confirm";
import { fileManagerLabel } from "../lib/device";
import { approveProposal, loadPacket, rejectProposal, reviewProposals } from "../lib/engine";
import { callFailure, replyFailure } from "../lib/errors";
import {
  personLabel,
  readEvidencePacket,
  readProposals,
  readTreePeople,
  unattachedReason,
  type EvidencePacket,
  type Proposal,
  type TreePerson,
} from "../lib/readers";
import { storedVaultRoot } from "../lib/settings";
import { rememberSubject } from "../lib/subject";
import type { ApproveProps } from "./props";

// The human gate: pending suggestions, their evidence, and the one confirmed
// click that puts a person or a fact on the tree.
export function ApproveScreen({
  projectId,
  onProjectChange,
  onOpenResearch,
  onOpenTree,
  onStatusDirty,
  active = true,
}: ApproveProps) {
  const [proposals, setProposals] = useState<Proposal[]>([]);
  const [people, setPeople] = useState<TreePerson[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [evidence, setEvidence] = useState<EvidencePacket | null>(null);
  const [added, setAdded] = useState(false);
  const { busy, run } = useBusy();
  const current = useLatest(projectId);
  const opener = useRef<HTMLElement | null>(null);
  const id = projectId.trim();

  const closeDrawer = useCallback(() => setEvidence(null), []);
  useDismiss(evidence !== null, closeDrawer, opener);

  // Only the refresh of the project still selected when it answers may set
  // the queue.
  const refreshQueue = useCallback(
    async (project: string) => {
      setError(null);
      setNotice(null);
      const stillCurrent = () => current.current.trim() === project;
      try {
        // Both reads at once: on a large tree the status is a third of the
        // wait after an approval.
        const [found, reply] = await Promise.all([
          getProjectStatus(project, storedVaultRoot()).then(readTreePeople, (): TreePerson[] => []),
          reviewProposals(project),
        ]);
        if (!stillCurrent()) return;
        setPeople(found);
        if (!reply.ok) {
          setError(replyFailure("list the waiting suggestions", reply.error));
          setProposals([]);
          return;
        }
        const rows = readProposals(reply.data);
        setProposals(rows);
        setNotice(rows.length === 0 ? "Nothing waiting" : `${rows.length} suggestion(s) waiting`);
      } catch (failure) {
        if (stillCurrent()) setError(callFailure("list the waiting suggestions", failure));
      }
    },
    [current],
  );

  // On the first visit, on every later arrival and on a project change seen
  // here: what Documents and Find just sent is in the list.
  useEffect(() => {
    if (id !== "" && active) void run(() => refreshQueue(id));
  }, [id, active, run, refreshQueue]);

  const addToTree = (row: Proposal) => {
    if (id === "") return;
    const reason = unattachedReason(row.xref);
    if (reason) {
      setError(reason);
      return;
    }
    const label = personLabel(row.xref, people, row.display_name);
    if (!askConfirm(approveQuestion(row, label))) return;
    void run(async () => {
      setError(null);
      setNotice(null);
      try {
        // A fresh token, asked for only now and used once.
        const token = await issueConfirmToken();
        const reply = await approveProposal(id, row.proposal_id, "human", token);
        if (!reply.ok) {
          setError(replyFailure(`add ${label} to the tree`, reply.error));
          return;
        }
        setEvidence(null);
        await refreshQueue(id);
        setAdded(true);
        const subject = approvedSubject(row, label);
        rememberSubject(id, subject);
        onStatusDirty();
        if (current.current.trim() === id) setNotice(`Added ${subject.name} to your family tree. Open Tree to see them.`);
      } catch (failure) {
        setError(callFailure(`add ${label} to the tree`, failure));
      }
    });
  };

  const reject = (row: Proposal) => {
    if (id === "") return;
    void run(async () => {
      setError(null);
      setNotice(null);
      try {
        const reply = await rejectProposal(id, row.proposal_id);
        if (!reply.ok) {
          setError(replyFailure("reject the suggestion", reply.error));
          return;
        }
        setEvidence(null);
        await refreshQueue(id);
        onStatusDirty();
        if (current.current.trim() === id) setNotice(`Rejected ${row.proposal_id}`);
      } catch (failure) {
        setError(callFailure("reject the suggestion", failure));
      }
    });
  };

  const viewEvidence = (row: Proposal, button: HTMLElement) => {
    if (id === "") return;
    opener.current = button;
    void run(async () => {
      setError(null);
      setNotice(null);
      try {
        const reply = await loadPacket(id, row.evidence_packet_id);
        if (!reply.ok) {
          setError(replyFailure("load the evidence", reply.error));
          setEvidence(null);
          return;
        }
        const view = readEvidencePacket(reply.data);
        if (!view) {
          setError("Evidence packet JSON looked empty");
          return;
        }
        setEvidence(view);
        setNotice(`Evidence ${view.packetId}`);
      } catch (failure) {
        setError(callFailure("load the evidence", failure));
      }
    });
  };

  const reveal = async () => {
    if (!evidence?.path) {
      setError("No evidence folder path on this packet");
      return;
    }
    try {
      await revealPath(evidence.path);
      setNotice(`Evidence file shown in ${fileManagerLabel()}`);
    } catch (failure) {
      setError(callFailure("show the evidence file", failure));
    }
  };

  // Without a project there is no queue to show.
  const queue = id === "" ? [] : proposals;
  return (
    <section className="screen approve-screen">
      <ScreenHeading>Approve</ScreenHeading>
      <p className="lede">
        One suggestion = one person (or one fact). Confirm here once — Find and Documents should not send the same
        person again.
      </p>
      <ProjectPicker projectId={projectId} onProjectChange={onProjectChange} idPrefix="approve" disabled={busy} />
      <div className="actions">
        <button type="button" disabled={busy || id === ""} onClick={() => void run(() => refreshQueue(id))}>
          {busy ? "Refreshing…" : "Refresh queue"}
        </button>
        <Working busy={busy} />
      </div>
      <FilesSavedIn />

      <div className="panel">
        <h2>Pending suggestions ({queue.length})</h2>
        {queue.length === 0 ? (
          <div className="empty-queue">
            <p>
              Nothing waiting yet. When you are ready to put someone on the tree, use <strong>Send to Approve</strong>{" "}
              once (Find or Documents) — then confirm here. Searching links does not add people.
            </p>
            <button type="button" disabled={id === ""} onClick={() => onOpenResearch(projectId)}>
              Go to Find →
            </button>
          </div>
        ) : (
          <ul className="proposal-list">
            {queue.map((row) => {
              const reason = unattachedReason(row.xref);
              return (
                <li key={row.proposal_id} className="proposal-card">
                  <div>
                    <strong>{personLabel(row.xref, people, row.display_name)}</strong>
                  </div>
                  <div>
                    {factLine(row)}
                    <span className="muted"> · {row.proposal_id}</span>
                  </div>
                  {reason && <p className="hint">{reason}</p>}
                  {row.evidence_packet_id !== "" && (
                    <button
                      type="button"
                      className="link-button"
                      disabled={busy}
                      onClick={(event) => viewEvidence(row, event.currentTarget)}
                    >
                      View evidence
                    </button>
                  )}
                  <div className="actions">
                    <button
                      type="button"
                      className="btn-approve"
                      disabled={busy || reason !== null}
                      title={reason ?? undefined}
                      onClick={() => addToTree(row)}
                    >
                      Add to tree
                    </button>
                    <button type="button" className="btn-reject" disabled={busy} onClick={() => reject(row)}>
                      Reject
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </div>

      {evidence && (
        <aside className="evidence-drawer" aria-label={`Evidence · ${evidence.packetId}`}>
          <div className="drawer-head">
            <h2>Evidence · {evidence.packetId}</h2>
            <button type="button" onClick={closeDrawer}>
              Close
            </button>
          </div>
          <p>Person: {evidence.personRefs.length > 0 ? evidence.personRefs.join(", ") : "—"}</p>
          <p>
            Claim: {evidence.claimFact || "—"}
            {evidence.claimDate ? ` · ${evidence.claimDate}` : ""}
            {evidence.claimPlace ? ` · ${evidence.claimPlace}` : ""}
          </p>
          {evidence.portal && <p>Source portal: {evidence.portal}</p>}
          {evidence.sourceRef && <p className="mono">{evidence.sourceRef}</p>}
          <button type="button" disabled={busy || !evidence.path} onClick={() => void reveal()}>
            Reveal folder
          </button>
          <pre className="json-block" tabIndex={0} aria-label="Evidence packet JSON">
            {evidence.rawJson}
          </pre>
        </aside>
      )}

      <ErrorBlock message={error} onDismiss={() => setError(null)} />
      <StatusLine message={notice} />
      {added && (
        <button type="button" disabled={id === ""} onClick={() => onOpenTree(projectId)}>
          See it on your tree →
        </button>
      )}
    </section>
  );
}
