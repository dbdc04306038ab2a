import { ScreenHeading } from "../components/ScreenHeading";
import type { DocumentsProps } from "./props";

export function DocumentsScreen(_props: DocumentsProps) {
  return <ScreenHeading>Documents</ScreenHeading>;
}
