// The fake cloud's small HTTP layer: a router of handlers by method and path (":name"
// segments capture), the cloud's error shape {code, error, …details}, and JSON replies.

import type { IncomingHttpHeaders } from 'node:http';

import type { VerifiedToken } from './tokens';

export const NO_SUCH_PATH_SENTENCE = 'The cloud does not offer this yet. Update Quaybright, or try again later.';

export class CloudError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

export const refuse = {
  badRequest: (message: string, details?: Record<string, unknown>) =>
    new CloudError(400, 'invalid_argument', message, details),
  unauthenticated: (message = 'Sign in again to continue.') => new CloudError(401, 'unauthenticated', message),
  denied: (message = 'You do not have access to that.') => new CloudError(403, 'permission-denied', message),
  role: (message = 'Your role on this vessel does not allow that.') => new CloudError(403, 'forbidden_role', message),
  notFound: (message = 'Not found.') => new CloudError(404, 'not_found', message),
  /** A path this cloud does not serve: a sentence a user may read, the path beside it. */
  noSuchPath: (path: string) => new CloudError(404, 'not_found', NO_SUCH_PATH_SENTENCE, { path }),
};

export interface Reply {
  status?: number;
  /** Sent as JSON. */
  json?: unknown;
  /** Sent as is (with `contentType`). */
  text?: string;
  /** Sent as is (with `contentType`): an image. */
  bytes?: Buffer;
  contentType?: string;
}

export interface RequestContext {
  method: string;
  path: string;
  params: Record<string, string>;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  /** The parsed JSON body; undefined when the request had none or sent an image. */
  body: unknown;
  /** The body's bytes as sent (an image upload keeps them here). */
  raw?: Buffer;
  /** The verified caller; present on every route that requires sign-in. */
  user: VerifiedToken | null;
}

export type Handler = (ctx: RequestContext) => Reply | Promise<Reply>;

interface Route {
  method: string;
  parts: string[];
  handler: Handler;
  auth: boolean;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler, opts: { auth?: boolean } = {}): void {
    this.routes.push({ method: method.toUpperCase(), parts: pattern.split('/'), handler, auth: opts.auth ?? true });
  }

  /** The route for a request, "method" when only the method is wrong, or null. */
  match(method: string, path: string): { route: Route; params: Record<string, string> } | 'method' | null {
    const parts = path.split('/');
    let pathMatched = false;
    for (const route of this.routes) {
      if (route.parts.length !== parts.length) continue;
      const params: Record<string, string> = {};
      const ok = route.parts.every((p, i) => {
        if (p.startsWith(':')) {
          if (parts[i] === '') return false;
          params[p.slice(1)] = decodeURIComponent(parts[i]);
          return true;
        }
        return p === parts[i];
      });
      if (!ok) continue;
      pathMatched = true;
      if (route.method === method) return { route, params };
    }
    return pathMatched ? 'method' : null;
  }
}

/** Body fields checked one by one; an unknown field is refused and named. */
export function requireObject(body: unknown, what = 'The request body'): Record<string, unknown> {
  if (typeof body !== 'object' || body === null || Array.isArray(body)) {
    throw refuse.badRequest(`${what} must be a JSON object.`);
  }
  return body as Record<string, unknown>;
}

export function requireText(v: unknown, field: string, maxLength = 1024): string {
  if (typeof v !== 'string' || v.trim() === '' || v.length > maxLength) {
    throw refuse.badRequest(`The field ${field} must be a non-empty text.`, { field });
  }
  return v;
}
