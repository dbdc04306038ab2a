// A scripted stand-in for the desktop: reply tables per command (and per
// engine command id for mirn_run), a call log, deferred replies and failure
// injection. Installed as window.__MIRN_IPC__, exactly where the shell puts
// its own.
import type { MirnRequest, MirnResponse } from "../lib/types";

type Args = Record<string, unknown>;
type Reply = unknown | ((args: Args) => unknown);

export interface Deferred<T = unknown> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

interface Script {
  reply?: Reply;
  failure?: string;
  deferred: Deferred[];
}

export class FakeBridge {
  readonly calls: { name: string; args: Args }[] = [];
  private readonly scripts = new Map<string, Script>();
  private readonly runScripts = new Map<string, Script>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  install(): this {
    window.__MIRN_IPC__ = {
      invoke: (name, args) => this.invoke(name, args ?? {}),
      listen: (event, callback) => {
        const set = this.listeners.get(event) ?? new Set();
        set.add(callback);
        this.listeners.set(event, set);
        return () => set.delete(callback);
      },
    };
    return this;
  }

  // The value a desktop command answers with (or a function of its args).
  on(name: string, reply: Reply): this {
    Object.assign(this.script(this.scripts, name), { reply, failure: undefined });
    return this;
  }

  // A desktop command that fails with its error text.
  fail(name: string, error: string): this {
    Object.assign(this.script(this.scripts, name), { reply: undefined, failure: error });
    return this;
  }

  // The reply of one engine command id sent through mirn_run.
  onRun(cmd: string, reply: MirnResponse | ((req: MirnRequest) => MirnResponse)): this {
    Object.assign(this.script(this.runScripts, cmd), { reply, failure: undefined });
    return this;
  }

  failRun(cmd: string, error: string): this {
    Object.assign(this.script(this.runScripts, cmd), { reply: undefined, failure: error });
    return this;
  }

  // The next call of name (or engine id, for mirn_run) waits for the test.
  defer<T = unknown>(name: string, options: { run?: boolean } = {}): Deferred<T> {
    let resolve!: (v: T) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<T>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const entry = this.script(options.run ? this.runScripts : this.scripts, name);
    entry.deferred.push({ resolve: resolve as (v: unknown) => void, reject, promise } as Deferred & {
      promise: Promise<unknown>;
    });
    return { resolve, reject };
  }

  emit(event: string, payload: unknown): void {
    for (const listener of this.listeners.get(event) ?? []) listener(payload);
  }

  // The engine requests sent, in order.
  runs(): MirnRequest[] {
    return this.calls.filter((c) => c.name === "mirn_run").map((c) => c.args.req as MirnRequest);
  }

  count(name: string): number {
    return this.calls.filter((c) => c.name === name).length;
  }

  private script(table: Map<string, Script>, key: string): Script {
    let entry = table.get(key);
    if (!entry) {
      entry = { deferred: [] };
      table.set(key, entry);
    }
    return entry;
  }

  private async invoke(name: string, args: Args): Promise<unknown> {
    // What crosses the real bridge is JSON; so is what the fake keeps.
    const sent = JSON.parse(JSON.stringify(args)) as Args;
    this.calls.push({ name, args: sent });
    if (name === "mirn_run") {
      const req = sent.req as MirnRequest;
      return this.answer(this.runScripts.get(req.cmd), req, `fake bridge: no reply for ${req.cmd}`);
    }
    return this.answer(this.scripts.get(name), sent, `command ${name} not found`);
  }

  private async answer(script: Script | undefined, input: unknown, missing: string): Promise<unknown> {
    if (!script) throw missing;
    const deferred = script.deferred.shift() as (Deferred & { promise: Promise<unknown> }) | undefined;
    if (deferred) return deferred.promise;
    if (script.failure !== undefined) throw script.failure;
    const reply = script.reply;
    return typeof reply === "function" ? (reply as (a: unknown) => unknown)(input) : reply;
  }
}

export function ok(data: unknown): MirnResponse {
  return { ok: true, data, meta: { argv: [], exitCode: 0, durationMs: 1 } };
}

export function failed(message: string, stderr = "", code = "MIRN_EXIT"): MirnResponse {
  return { ok: false, error: { code, message, stderr }, meta: { argv: [], exitCode: 1, durationMs: 1 } };
}
