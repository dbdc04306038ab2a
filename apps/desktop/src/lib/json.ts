// Small readers over untrusted JSON values: an object member of the right
// type under its snake_case name, else under its camelCase name.

export type Obj = Record<string, unknown>;

export function isObject(value: unknown): value is Obj {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function camel(snake: string): string {
  return snake.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

function own(o: Obj, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(o, key) ? o[key] : undefined;
}

// The first of the two spellings whose value passes the test.
function pick<T>(o: unknown, key: string, test: (v: unknown) => v is T): T | undefined {
  if (!isObject(o)) return undefined;
  const first = own(o, key);
  if (test(first)) return first;
  const alias = camel(key);
  if (alias !== key) {
    const second = own(o, alias);
    if (test(second)) return second;
  }
  return undefined;
}

const isString = (v: unknown): v is string => typeof v === "string";
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isList = (v: unknown): v is unknown[] => Array.isArray(v);
const isTrue = (v: unknown): v is true => v === true;
const isBoolean = (v: unknown): v is boolean => typeof v === "boolean";

export const text = (o: unknown, key: string): string | undefined => pick(o, key, isString);
export const num = (o: unknown, key: string): number | undefined => pick(o, key, isNumber);
export const list = (o: unknown, key: string): unknown[] | undefined => pick(o, key, isList);
export const obj = (o: unknown, key: string): Obj | undefined => pick(o, key, isObject);
export const bool = (o: unknown, key: string): boolean | undefined => pick(o, key, isBoolean);
// Exactly true, in either spelling.
export const isSet = (o: unknown, key: string): boolean => pick(o, key, isTrue) === true;

export function textOr(o: unknown, key: string, fallback = ""): string {
  return text(o, key) ?? fallback;
}

export function textOrNull(o: unknown, key: string): string | null {
  return text(o, key) ?? null;
}

// A non-empty text, or undefined.
export function nonEmpty(o: unknown, key: string): string | undefined {
  const value = text(o, key);
  return value !== undefined && value !== "" ? value : undefined;
}

// Text kept, null kept, anything else absent.
export function textOrNullKept(o: unknown, key: string): string | null | undefined {
  const value = text(o, key);
  if (value !== undefined) return value;
  if (!isObject(o)) return undefined;
  return own(o, key) === null || own(o, camel(key)) === null ? null : undefined;
}

export function textItems(value: unknown): string[] {
  return Array.isArray(value) ? value.filter(isString) : [];
}

export function objects(value: unknown): Obj[] {
  return Array.isArray(value) ? value.filter(isObject) : [];
}

// Two-space JSON, or undefined when the value cannot be written.
export function twoSpace(value: unknown): string | undefined {
  try {
    const written = JSON.stringify(value, null, 2) as string | undefined;
    return typeof written === "string" ? written : undefined;
  } catch {
    return undefined;
  }
}

// The first max characters (code points, never half a pair).
export function cut(value: string, max: number): string {
  if (value.length <= max) return value;
  let end = max;
  const code = value.charCodeAt(end - 1);
  if (code >= 0xd800 && code <= 0xdbff) end -= 1;
  return value.slice(0, end);
}

export function firstLine(value: string): string {
  const match = /\r\n|\r|\n/.exec(value);
  return match ? value.slice(0, match.index) : value;
}

export function splitLines(value: string): string[] {
  return value.split(/\r\n|\r|\n/);
}
