// The page-side half of the shell's bridge, injected before any page script into the top
// frame of the embedded page only. The shell calls this function with the bridge token and
// the processor architecture. It defines what web/shell/shellGlobals.ts describes:
// window.__QB_IPC__ {invoke, listen, unlisten, os: {arch}} and the marker window.__QB_SHELL__.
//
// Every call is one message to the script message handler "qb" with a reply:
//   page -> shell   JSON text {"token": <bridge token>, "cmd": <name>, "args": <object>}
//   shell -> page   JSON text {"ok": <result>} or {"err": <sentence>}, as the message of the
//                   reply's rejection: the shell answers without making a JavaScript value
//                   (see ReplyBook in web_bridge.hpp), so every answer arrives as a rejected
//                   promise whose message is the text
// The token proves the message comes from this script: other frames (an embedded sign-in
// page, say) can reach window.webkit.messageHandlers too, but never see the token.
// Events arrive as calls of window.__QB_IPC_DISPATCH__(event, [listener ids], payload),
// made by the shell in the order the native side emitted them.
(function (token, arch) {
  'use strict';
  if (window.top !== window || location.protocol !== 'qb:' || location.host !== 'localhost') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.qb;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const hasOwn = Object.prototype.hasOwnProperty;
  const listeners = new Map();

  function invoke(cmd, args) {
    let message;
    try {
      message = stringify({ token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('The arguments of ' + cmd + ' cannot be sent: ' + ((e && e.message) || e));
    }
    return post(message).then(
      () => {
        throw 'The shell ended this call without an answer.';
      },
      (e) => {
        let answer = null;
        try {
          answer = parse(e && e.message);
        } catch {
          answer = null;
        }
        if (answer === null || typeof answer !== 'object') throw 'The shell could not answer this call.';
        if (hasOwn.call(answer, 'err')) throw answer.err;
        return answer.ok;
      },
    );
  }

  // The handler is in place before any event for the new id can arrive: the shell sends
  // the id's answer before it delivers any event to that id.
  function listen(event, handler) {
    return invoke('plugin:event|listen', { event }).then((id) => {
      listeners.set(id, handler);
      return id;
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event, id }).then(() => undefined);
  }

  function dispatch(event, ids, payload) {
    for (const id of ids) {
      const handler = listeners.get(id);
      if (!handler) continue;
      try {
        handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const define = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, configurable: false, enumerable: false });
  define('__QB_IPC__', Object.freeze({ invoke, listen, unlisten, os: Object.freeze({ arch }) }));
  define('__QB_SHELL__', true);
  define('__QB_IPC_DISPATCH__', dispatch);
})
