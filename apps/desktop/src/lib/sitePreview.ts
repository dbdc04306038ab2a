// Building the family site from the approved tree, as Tree and Share do
// before they preview it.
import { buildShareSite } from "./engine";
import { errorText, failedTo, replyFailure, treeMissing } from "./errors";
import { readSharePath } from "./readers";

export type SiteBuild = { kind: "built"; folder: string } | { kind: "failed"; error: string } | { kind: "no-folder" };

export async function buildSite(projectId: string, audience: string): Promise<SiteBuild> {
  const reply = await buildShareSite(projectId, audience);
  if (!reply.ok) {
    const words = errorText(reply.error);
    const error = treeMissing(words)
      ? failedTo("build the family site", "import your tree (GEDCOM) on Home first", words)
      : replyFailure("build the family site", reply.error);
    return { kind: "failed", error };
  }
  const folder = readSharePath(reply.data);
  return folder ? { kind: "built", folder } : { kind: "no-folder" };
}
