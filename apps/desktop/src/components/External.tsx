import type { ReactNode } from "react";

// A page of the vendor's site or another outside address: a new window,
// which the shell hands to the system browser.
export function External({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a href={href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}
