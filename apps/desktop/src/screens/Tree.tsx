import { ScreenHeading } from "../components/ScreenHeading";
import type { TreeProps } from "./props";

export function TreeScreen(_props: TreeProps) {
  return <ScreenHeading>Tree</ScreenHeading>;
}
