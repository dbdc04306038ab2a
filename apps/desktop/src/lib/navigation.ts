// Which navigation entries show, and how, for a project, its status and the
// current screen. Pure, so the whole table can be tested.

export type ScreenKey = "home" | "inbox" | "research" | "approve" | "tree" | "share" | "secrets";

export const SCREEN_KEYS: readonly ScreenKey[] = ["home", "inbox", "research", "approve", "tree", "share", "secrets"];

const LABEL_KEYS: Record<ScreenKey, string> = {
  home: "nav.home",
  inbox: "nav.inbox",
  research: "nav.research",
  approve: "nav.approve",
  tree: "nav.tree",
  share: "nav.share",
  secrets: "nav.secrets",
};

const MENU_LABEL_KEYS: Partial<Record<ScreenKey, string>> = {
  share: "nav.shareMenu",
  secrets: "nav.secretsMenu",
};

// Screens that need a selected project before they can do anything.
export const NEEDS_PROJECT: ReadonlySet<ScreenKey> = new Set(["inbox", "research", "approve", "tree", "share"]);

const MORE_SCREENS: ReadonlySet<ScreenKey> = new Set(["share", "secrets", "approve", "tree"]);

export interface NavInput {
  projectSelected: boolean;
  hasPeople: boolean;
  pendingProposals: number;
  screen: ScreenKey;
  moreOpen: boolean;
}

export interface NavEntry {
  key: ScreenKey;
  label: string;
  title?: string;
  disabled: boolean;
  active: boolean;
}

export interface NavModel {
  bar: NavEntry[];
  // null when every entry is on the bar
  more: { active: boolean; entries: NavEntry[] } | null;
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function navigationModel(input: NavInput, t: Translate): NavModel {
  const pending = input.pendingProposals > 0 ? Math.floor(input.pendingProposals) : 0;
  const entry = (key: ScreenKey, inMenu = false): NavEntry => {
    const disabled = NEEDS_PROJECT.has(key) && !input.projectSelected;
    let label = t((inMenu && MENU_LABEL_KEYS[key]) || LABEL_KEYS[key]);
    let title: string | undefined;
    if (key === "approve" && pending > 0) {
      label = `${label} (${pending})`;
      title = `${pending} suggestion(s) waiting`;
    }
    if (disabled) title = t("nav.selectProjectFirst");
    const made: NavEntry = { key, label, disabled, active: input.screen === key };
    if (title !== undefined) made.title = title;
    return made;
  };

  const approveOnBar = input.hasPeople || pending > 0;
  const bar = [entry("home"), entry("inbox"), entry("research")];
  if (approveOnBar) bar.push(entry("approve"));
  if (input.hasPeople) {
    bar.push(entry("tree"), entry("share"), entry("secrets"));
    return { bar, more: null };
  }
  const entries: NavEntry[] = [];
  if (!approveOnBar) entries.push(entry("approve", true));
  entries.push(entry("tree", true), entry("share", true), entry("secrets", true));
  return { bar, more: { active: input.moreOpen || MORE_SCREENS.has(input.screen), entries } };
}
