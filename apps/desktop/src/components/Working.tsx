import { useEffect, useState } from "react";
import { useLocale } from "../lib/i18n";

// Shown beside a busy control: nothing for the first second, then
// "Working… {n} s". The engine reports no progress, so neither does this.
export function Working({ busy }: { busy: boolean }) {
  return busy ? <Ticker /> : <span className="working" role="status" />;
}

function Ticker() {
  const { t } = useLocale();
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    const started = Date.now();
    const timer = window.setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 250);
    return () => window.clearInterval(timer);
  }, []);
  return (
    <span className="working" role="status">
      {seconds >= 1 ? `${t("common.busy")} ${seconds} s` : ""}
    </span>
  );
}
