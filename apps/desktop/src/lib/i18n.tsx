import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { translate } from "./catalogue";
import { LOCALE } from "./settings";
import { writeText } from "./storage";

export interface LocaleContextValue {
  locale: string;
  setLocale: (locale: string) => void;
  t: (key: string, values?: Record<string, unknown>) => string;
}

const LocaleContext = createContext<LocaleContextValue | null>(null);

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<string>(LOCALE);
  useEffect(() => {
    document.documentElement.lang = locale;
    writeText("locale", LOCALE);
  }, [locale]);
  // One language: whatever is asked for, English it is.
  const setLocale = useCallback((_requested: string) => setLocaleState(LOCALE), []);
  const t = useCallback(
    (key: string, values?: Record<string, unknown>) => translate(locale, key, values),
    [locale],
  );
  const value = useMemo(() => ({ locale, setLocale, t }), [locale, setLocale, t]);
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}

export function useLocale(): LocaleContextValue {
  const value = useContext(LocaleContext);
  if (!value) throw new Error("useLocale must be used within LocaleProvider");
  return value;
}
