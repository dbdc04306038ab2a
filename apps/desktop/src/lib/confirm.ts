// The system's confirmation dialog (OK / Cancel) before anything that a
// confirm token guards: the web view shows it, and a test shell answers it.
export function askConfirm(question: string): boolean {
  try {
    return typeof window !== "undefined" && window.confirm(question);
  } catch {
    return false;
  }
}
