import { deviceLabel } from "../lib/device";
import { storedVaultRoot } from "../lib/settings";

// Where the project's files are: the chosen vault folder, or the default.
export function FilesSavedIn() {
  const vaultRoot = storedVaultRoot();
  return <p className="hint">Files saved in: {vaultRoot !== "" ? vaultRoot : `(default family vault on ${deviceLabel()})`}</p>;
}
