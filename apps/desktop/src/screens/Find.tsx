import { ScreenHeading } from "../components/ScreenHeading";
import type { FindProps } from "./props";

export function FindScreen(_props: FindProps) {
  return <ScreenHeading>Find</ScreenHeading>;
}
