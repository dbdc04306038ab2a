import { ScreenHeading } from "../components/ScreenHeading";
import type { ApproveProps } from "./props";

export function ApproveScreen(_props: ApproveProps) {
  return <ScreenHeading>Approve</ScreenHeading>;
}
