// The small response objects the bridge hands back instead of fetch responses, for
// answers that arrive as a status, a header map and a whole body of text.

/** What `unifiedFetch` answers (a browser's fetch response fits it too). */
export interface BasicResponse {
  text(): Promise<string>;
  json<T = unknown>(): Promise<T>;
  ok: boolean;
  status: number;
}

/** What `nativeFetch` answers: a basic response plus a header lookup by name. */
export interface LanResponse extends BasicResponse {
  /** The first header whose name equals `name` without regard to case, or null. */
  getHeader(name: string): string | null;
}

export type HeaderLookup = (name: string) => string | null;

export function headerLookup(headers: Record<string, unknown> | null | undefined): HeaderLookup {
  const entries = Object.entries(headers ?? {});
  return (name) => {
    const wanted = name.toLowerCase();
    const hit = entries.find(([key]) => key.toLowerCase() === wanted);
    return hit && hit[1] != null ? String(hit[1]) : null;
  };
}

function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}

/** A response over a body already held as text; `json()` failing leaves `text()` usable. */
export function basicResponse(status: number, body: string, ok = isSuccess(status)): BasicResponse {
  return {
    ok,
    status,
    text: async () => body,
    json: async <T>() => JSON.parse(body) as T,
  };
}

export function lanResponse(status: number, body: string, getHeader: HeaderLookup): LanResponse {
  return { ...basicResponse(status, body), getHeader };
}
