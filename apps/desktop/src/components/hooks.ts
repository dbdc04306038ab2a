import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";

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

// One busy flag over any number of overlapping operations: it clears when
// the last of them ends.
export function useBusy() {
  const [count, setCount] = useState(0);
  const run = useCallback(async <T,>(work: () => Promise<T>): Promise<T> => {
    setCount((c) => c + 1);
    try {
      return await work();
    } finally {
      setCount((c) => c - 1);
    }
  }, []);
  return { busy: count > 0, run };
}

// A ref that always holds the latest value, for steps that finish after a
// render and must read what is current then, not what was when they began.
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  }, [value]);
  return ref;
}
