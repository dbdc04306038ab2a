// What the screen says after a run that may have made new finds.
import { failedTo } from "../../lib/errors";
import type { ProposeAllResult } from "../../lib/engine";

export function newFindsOutcome(
  headline: string,
  result: Pick<ProposeAllResult, "proposed" | "pending" | "needsPerson" | "errors">,
): { message: string; error: string | null; findsProposed: boolean } {
  const parts = [headline];
  if (result.proposed > 0) parts.push(`sent ${result.proposed} new find(s) to Approve`);
  if (result.needsPerson > 0) parts.push(`${result.needsPerson} find(s) are waiting for you to say who they are about`);
  parts.push(
    result.pending > 0 ? `${result.pending} suggestion(s) ready on Approve` : "no suggestions waiting on Approve yet",
  );
  return {
    message: parts.join(" · "),
    error:
      result.errors.length > 0
        ? failedTo("send every new find to Approve", "check Details and try again", result.errors.slice(0, 3).join("\n"))
        : null,
    findsProposed: result.pending > 0,
  };
}

// The task file of the first FamilySearch task, in the folder the engine
// wrote the tasks to.
export function firstFsTaskFile(tasks: readonly { task_id: string; portal: string }[], folder: string): string | null {
  const task = tasks.find((t) => t.portal === "fs");
  if (!task || folder === "") return null;
  return `${folder.replace(/\/+$/, "")}/${task.task_id}.json`;
}

export const SHA_NEEDED = "Match needs a 64-character sha256 from processed/{sha}/";

export function cleanSha(value: string): string {
  return value.trim().toLowerCase();
}

export function isFullSha(value: string): boolean {
  return cleanSha(value).length === 64;
}
