// What each screen receives from the app shell.

export interface ProjectProps {
  projectId: string;
  onProjectChange: (projectId: string) => void;
}

export type HandOver = (projectId: string) => void;

export interface HomeProps extends ProjectProps {
  onOpenInbox: HandOver;
  onOpenResearch: HandOver;
  onStatusDirty: () => void;
}

export interface DocumentsProps extends ProjectProps {
  onOpenResearch: HandOver;
  onOpenApprove: HandOver;
  onStatusDirty: () => void;
  active: boolean;
}

export interface ApproveProps extends ProjectProps {
  onOpenResearch: HandOver;
  onOpenTree: HandOver;
  onStatusDirty: () => void;
  // True while Approve is the current screen: a queue sent from another
  // screen shows when the user arrives.
  active?: boolean;
}

export type TreeProps = ProjectProps;

export interface FindProps extends ProjectProps {
  onOpenInbox: HandOver;
  onOpenApprove: HandOver;
  researchFocus: number;
  onStatusDirty: () => void;
}

export type ShareProps = ProjectProps;

export interface SecretsProps {
  initialProjectId: string | null;
}
