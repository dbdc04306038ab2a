import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { ErrorBlock } from "./ErrorBlock";
import { Working } from "./Working";
import { LocaleProvider } from "../lib/i18n";
import { errorText } from "../lib/errors";

describe("Working indicator", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stays quiet for a second, then counts seconds", () => {
    const { rerender } = render(<LocaleProvider><Working busy /></LocaleProvider>);
    const status = screen.getByRole("status");
    act(() => vi.advanceTimersByTime(900));
    expect(status.textContent).toBe("");
    act(() => vi.advanceTimersByTime(200));
    expect(screen.getByRole("status").textContent).toBe("Working… 1 s");
    act(() => vi.advanceTimersByTime(2_000));
    expect(screen.getByRole("status").textContent).toBe("Working… 3 s");
    rerender(<LocaleProvider><Working busy={false} /></LocaleProvider>);
    expect(screen.getByRole("status").textContent).toBe("");
    rerender(<LocaleProvider><Working busy /></LocaleProvider>);
    expect(screen.getByRole("status").textContent).toBe("");
  });
});

describe("ErrorBlock", () => {
  it("shows the message and the engine's words whole", () => {
    const message = errorText({ code: "MIRN_EXIT", message: "truth import failed", stderr: "line 1\n  line 2 <b>x</b>" });
    const dismissed = vi.fn();
    render(<LocaleProvider><ErrorBlock message={message} onDismiss={dismissed} /></LocaleProvider>);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("truth import failed--- stderr ---line 1\n  line 2 <b>x</b>");
    expect(alert.querySelector("pre")?.textContent).toBe("line 1\n  line 2 <b>x</b>");
    screen.getByRole("button", { name: "Dismiss" }).click();
    expect(dismissed).toHaveBeenCalledOnce();
  });

  it("renders nothing without a message", () => {
    const { container } = render(<LocaleProvider><ErrorBlock message="" /></LocaleProvider>);
    expect(container.innerHTML).toBe("");
  });
});
