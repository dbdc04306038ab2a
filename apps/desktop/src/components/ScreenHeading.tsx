import type { ReactNode } from "react";

// Each screen's title. The shell moves focus here after a screen switch.
export function ScreenHeading({ children }: { children: ReactNode }) {
  return (
    <h1 className="screen-title" tabIndex={-1} data-screen-heading="">
      {children}
    </h1>
  );
}
