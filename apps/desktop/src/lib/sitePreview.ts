// Building the family site from the approved tree, as Tree and Share do
// before they preview it.
import { buildShareSite } from "./engine";
import { errorText, withTreeHint } from "./errors";
import { readSharePath } from "./readers";

export type SiteBuild = { kind: "built"; folder: string } | { kind: "failed"; error: string } | { kind: "no-folder" };

export async function buildSite(projectId: string, audience: string): Promise<SiteBuild> {
  const reply = await buildShareSite(projectId, audience);
  if (!reply.ok) return { kind: "failed", error: withTreeHint(errorText(reply.error)) };
  const folder = readSharePath(reply.data);
  return folder ? { kind: "built", folder } : { kind: "no-folder" };
}
