// The interface's texts by key. One language for now; most screen texts are
// literals in the screens.

export const CATALOGUE = {
  en: {
    "nav.home": "Home",
    "nav.inbox": "Documents",
    "nav.research": "Find",
    "nav.approve": "Approve",
    "nav.tree": "Tree",
    "nav.share": "Share",
    "nav.shareMenu": "Share (family site)",
    "nav.secrets": "Secrets",
    "nav.secretsMenu": "Secrets (SSN vault)",
    "nav.more": "More",
    "nav.moreHint": "Approve, Tree, Share, and Secrets show here until your tree has people.",
    "nav.mainAria": "Main",
    "nav.selectProjectFirst": "Create or select a project first",
    "nav.selectedProject": "Selected project",
    "brand.tagline": "you browse · we organize",
    "home.title": "Home",
    "common.busy": "Working…",
    "common.dismiss": "Dismiss",
  } as Record<string, string>,
} as const;

export type Locale = keyof typeof CATALOGUE;

// Every {name} is replaced by its value, all occurrences.
export function translate(locale: string, key: string, values?: Record<string, unknown>): string {
  const table = (CATALOGUE as Record<string, Record<string, string>>)[locale];
  const found = table?.[key] ?? CATALOGUE.en[key] ?? key;
  if (!values) return found;
  let out = found;
  for (const [name, value] of Object.entries(values)) out = out.split(`{${name}}`).join(String(value));
  return out;
}
