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
    "home.lede": "You browse Italian / US archives in your browser. Mirn keeps notes organized. Your tree changes when you Approve a find — or Import a GEDCOM you already own.",
    "home.startHere": "Start here",
    "home.startHereDetail": "Creates a private folder called my-family on this computer, then asks who you’re looking for.",
    "home.startMyFamily": "Start with my-family",
    "home.creating": "Creating…",
    "home.guidedHint": "Tap “Start with my-family” above, then enter who you’re looking for.",
    "home.howItWorks": "How Mirn works",
    "home.stepCreate": "Start a family folder",
    "home.stepCreateDetail": " — we can use ",
    "home.stepWrite": "Enter name, town, year",
    "home.stepWriteDetail": " — one relative is enough",
    "home.stepFind": "Find",
    "home.stepFindDetail": " — open search links in your browser",
    "home.stepApprove": "Approve",
    "home.stepApproveDetail": " — you decide what enters the tree",
    "home.filesPrivate": "Files stay private on {device}. You do not need to pick a folder.",
    "home.newProject": "New family project",
    "home.createProject": "Create project",
    "home.projectIdHint": "Letters, numbers, and hyphens. Keep it short.",
    "home.alreadyHaveTree": "Already have a tree file?",
    "home.importGedcomHint": "Import a GEDCOM (.ged) you own into the selected (or named) project.",
    "home.importGedcom": "Import GEDCOM…",
    "home.openInbox": "Open Documents",
    "home.yourProjects": "Your projects",
    "home.refresh": "Refresh",
    "home.noProjects": "No projects yet — start with my-family above.",
    "home.vaultRoot": "Custom folder (optional)",
    "home.vaultPlaceholder": "Leave blank for the default",
    "home.save": "Save",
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
