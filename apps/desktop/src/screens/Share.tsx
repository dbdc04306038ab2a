import { ScreenHeading } from "../components/ScreenHeading";
import type { ShareProps } from "./props";

export function ShareScreen(_props: ShareProps) {
  return <ScreenHeading>Share</ScreenHeading>;
}
