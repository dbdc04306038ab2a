import { ScreenHeading } from "../components/ScreenHeading";
import { useLocale } from "../lib/i18n";
import type { HomeProps } from "./props";

export function HomeScreen(_props: HomeProps) {
  const { t } = useLocale();
  return <ScreenHeading>{t("home.title")}</ScreenHeading>;
}
