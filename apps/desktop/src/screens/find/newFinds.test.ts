import { describe, expect, it } from "vitest";
import { cleanSha, firstFsTaskFile, isFullSha, newFindsOutcome } from "./newFinds";

describe("after new finds", () => {
  it.each<[string, { proposed: number; pending: number; needsPerson: number; errors: string[] }, string, string | null, boolean]>([
    ["nothing new", { proposed: 0, pending: 0, needsPerson: 0, errors: [] }, "Run · no suggestions waiting on Approve yet", null, false],
    [
      "all three counts",
      { proposed: 2, pending: 3, needsPerson: 1, errors: [] },
      "Run · sent 2 new find(s) to Approve · 1 find(s) are waiting for you to say who they are about · 3 suggestion(s) ready on Approve",
      null,
      true,
    ],
    [
      "at most three errors",
      { proposed: 0, pending: 1, needsPerson: 0, errors: ["a", "b", "c", "d"] },
      "Run · 1 suggestion(s) ready on Approve",
      "Could not send every new find to Approve — check Details and try again\n\n--- details ---\na\nb\nc",
      true,
    ],
  ])("%s", (_name, result, message, error, proposed) => {
    expect(newFindsOutcome("Run", result)).toEqual({ message, error, findsProposed: proposed });
  });

  it("names the first FamilySearch task file", () => {
    const tasks = [
      { task_id: "t_ant", portal: "antenati" },
      { task_id: "t_fs1", portal: "fs" },
      { task_id: "t_fs2", portal: "fs" },
    ];
    expect(firstFsTaskFile(tasks, "/v/rossi/playbook/tasks/")).toBe("/v/rossi/playbook/tasks/t_fs1.json");
    expect(firstFsTaskFile(tasks, "")).toBeNull();
    expect(firstFsTaskFile(tasks.slice(0, 1), "/t")).toBeNull();
  });

  it("takes a sha256 trimmed and lower-cased, 64 characters only", () => {
    const sha = "A".repeat(64);
    expect(isFullSha(` ${sha} `)).toBe(true);
    expect(cleanSha(` ${sha} `)).toBe("a".repeat(64));
    expect(isFullSha("a".repeat(63))).toBe(false);
  });
});
