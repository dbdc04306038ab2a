import { ScreenHeading } from "../components/ScreenHeading";
import type { SecretsProps } from "./props";

export function SecretsScreen(_props: SecretsProps) {
  return <ScreenHeading>Secrets</ScreenHeading>;
}
