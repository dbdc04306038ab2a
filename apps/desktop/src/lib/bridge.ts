// The one door to the desktop: window.__MIRN_IPC__, which the shell injects
// into the top frame. Everything else goes through these two functions.

export const BRIDGE_UNAVAILABLE = "desktop bridge unavailable";

export interface MirnIpc {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __MIRN_IPC__?: MirnIpc;
  }
}

function ipc(): MirnIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__MIRN_IPC__;
}

// Rejects with the command's plain error text, or with an Error when the
// bridge itself is missing or broken.
export async function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = ipc();
  if (!bridge || typeof bridge.invoke !== "function") throw new Error(BRIDGE_UNAVAILABLE);
  return (await bridge.invoke(name, args)) as T;
}

// Subscribes to a desktop event; returns the unsubscribe function. Without
// the bridge nothing ever arrives.
export function listen(event: string, callback: (payload: unknown) => void): () => void {
  const bridge = ipc();
  if (!bridge || typeof bridge.listen !== "function") return () => {};
  return bridge.listen(event, callback);
}

// What a screen shows for a failed call: an Error's message, else the value.
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  try {
    return String(failure);
  } catch {
    return "unknown error";
  }
}
