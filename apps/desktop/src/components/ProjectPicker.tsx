import { useEffect, useState, type FormEvent } from "react";
import { listProjects } from "../lib/engine";
import { readProjectList } from "../lib/readers";
import { saveSelectedProject } from "../lib/settings";

export interface ProjectPickerProps {
  projectId: string;
  onProjectChange: (projectId: string) => void;
  // Names the input: its id is "<idPrefix>-project".
  idPrefix: string;
  disabled?: boolean;
}

// The project chooser under a screen's heading: a list of the vault's
// projects, or a typed name when there is no list to choose from.
export function ProjectPicker({ projectId, onProjectChange, idPrefix, disabled = false }: ProjectPickerProps) {
  const [ids, setIds] = useState<string[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [typing, setTyping] = useState(false);
  const [typed, setTyped] = useState(projectId);
  const inputId = `${idPrefix}-project`;

  useEffect(() => {
    let gone = false;
    listProjects().then(
      (reply) => {
        if (gone) return;
        const found = reply.ok ? readProjectList(reply.data).map((p) => p.project_id) : [];
        setIds(found);
        if (found.length === 0) setTyping(true);
        setLoaded(true);
      },
      () => {
        if (gone) return;
        setTyping(true);
        setLoaded(true);
      },
    );
    return () => {
      gone = true;
    };
  }, []);

  // The typed text follows the selected project.
  const [typedFor, setTypedFor] = useState(projectId);
  if (typedFor !== projectId) {
    setTypedFor(projectId);
    setTyped(projectId);
  }

  const choose = (value: string) => {
    const id = value.trim();
    if (id === "" || id === projectId) return;
    saveSelectedProject(id);
    onProjectChange(id);
  };

  if (typing || !loaded) {
    const submit = (event: FormEvent) => {
      event.preventDefault();
      choose(typed);
    };
    return (
      <form className="project-picker" onSubmit={submit}>
        <label htmlFor={inputId}>Project</label>
        <input
          id={inputId}
          type="text"
          spellCheck={false}
          autoComplete="off"
          value={typed}
          placeholder={loaded ? "Type the project name" : "Loading projects…"}
          disabled={disabled}
          onChange={(event) => setTyped(event.target.value)}
        />
        <button type="submit" disabled={disabled}>
          Use
        </button>
      </form>
    );
  }

  const options = ids.includes(projectId) || projectId === "" ? ids : [projectId, ...ids];
  return (
    <div className="project-picker">
      <label htmlFor={inputId}>Project</label>
      <select
        id={inputId}
        value={projectId}
        disabled={disabled}
        onChange={(event) => choose(event.target.value)}
      >
        {projectId === "" && <option value="">Choose a project…</option>}
        {options.map((id) => (
          <option key={id} value={id}>
            {id}
          </option>
        ))}
      </select>
      <button type="button" className="link-button" disabled={disabled} onClick={() => setTyping(true)}>
        Type a name instead
      </button>
    </div>
  );
}
