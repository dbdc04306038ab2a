// The signed self-updater's client, loaded only when an install is asked
// for. The Mac build's updater answers these commands; it reads its own
// signed release feed and checks each download against its public key. Other
// builds have no updater, and the interface never asks them.
import { invoke } from "./bridge";
import { isObject } from "./json";

export interface PendingUpdate {
  version: string;
  [key: string]: unknown;
}

// The update the signed feed offers, or null when it offers nothing newer.
export async function check(): Promise<PendingUpdate | null> {
  const answer = await invoke<unknown>("mirn_updater_check");
  return isObject(answer) && typeof answer.version === "string" ? (answer as PendingUpdate) : null;
}

export async function downloadAndInstall(update: PendingUpdate): Promise<void> {
  await invoke<void>("mirn_updater_download_and_install", { version: update.version });
}
