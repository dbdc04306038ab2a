// The words and the remembered subject of one approval on the Approve screen.
import type { Proposal } from "./readers";
import type { ActiveSubject } from "./subject";

export function approveQuestion(row: Pick<Proposal, "creates_indi">, label: string): string {
  return row.creates_indi
    ? `Add ${label} to your family tree?\n\nThis creates one person. You only need to do this once for them.`
    : `Add this record to ${label} in your family tree?\n\nYou can always look at it again later, and rejecting it changes nothing.`;
}

// Who is now on the tree, for the screens that should not offer them again.
export function approvedSubject(
  row: Pick<Proposal, "display_name" | "fact">,
  label: string,
): Omit<ActiveSubject, "updatedAt"> {
  const shown = row.display_name.trim();
  const date = row.fact.date;
  const place = row.fact.place;
  return {
    name: shown !== "" ? shown : label,
    year: typeof date === "string" ? date.replace(/\D/g, "").slice(0, 4) : "",
    place: typeof place === "string" ? place : "",
    status: "on_tree",
  };
}

// The line under a card's person: the kind of change, its date and place.
export function factLine(row: Pick<Proposal, "creates_indi" | "fact">): string {
  let line = row.creates_indi ? "New person" : row.fact.tag || "FACT";
  if (row.fact.date) line += ` · ${row.fact.date}`;
  if (row.fact.place) line += ` · ${row.fact.place}`;
  return line;
}
