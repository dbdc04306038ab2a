import { useEffect, useMemo, useRef, type RefObject } from "react";

// Late replies are dropped by number: an action takes next() when it starts
// and applies its reply only while isCurrent() still holds.
export function useSequence() {
  const counter = useRef(0);
  return useMemo(
    () => ({
      next: () => ++counter.current,
      isCurrent: (n: number) => n === counter.current,
    }),
    [],
  );
}

// Escape (and a click outside the container, when given) closes a menu,
// dialog or drawer; focus then returns to the control that opened it.
export function useDismiss(
  open: boolean,
  close: () => void,
  opener: RefObject<HTMLElement | null>,
  container?: RefObject<HTMLElement | null>,
) {
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      close();
      opener.current?.focus();
    };
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (!container?.current || !target) return;
      if (container.current.contains(target) || opener.current?.contains(target)) return;
      close();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer);
    };
  }, [open, close, opener, container]);
}
