// Which host texts the hub link puts into a URL. A host comes from storage, from a device
// record that other members may edit, or from what the user typed; only a host name or a
// dotted address may become part of "http://<host>:<port>/…", so none of them can add a
// path, credentials or a port of its own and send a key somewhere else.

const HOST_TEXT = /^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$/;

export function isHubHostText(host: unknown): host is string {
  return typeof host === 'string' && HOST_TEXT.test(host);
}
