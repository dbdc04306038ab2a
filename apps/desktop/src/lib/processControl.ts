// Process control's client, loaded on demand: the Mac build relaunches
// itself after an installed update.
import { invoke } from "./bridge";

export async function relaunch(): Promise<void> {
  await invoke<void>("mirn_process_relaunch");
}
