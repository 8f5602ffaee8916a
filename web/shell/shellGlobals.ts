// The objects the desktop shell puts on the window before any page script runs.
// Only web/shell/ reads them; every other module goes through the bridge functions.
//
//   window.__QB_IPC__        the shell's IPC object (absent outside the desktop shell)
//   window.__QB_SHELL__      marker flag, true inside the desktop shell
//
// __QB_IPC__.invoke(cmd, args) sends one call to the native side and answers its JSON
// result, or rejects with the native sentence (a string) unchanged. `cmd` is either a
// native command name from the command table ("local_ipv4s") or a shell plug-in command
// written "plugin:<plugin>|<command>" ("plugin:http|fetch", "plugin:shell|open"); the
// shell refuses plug-in commands that its capability list does not name.
//
// Events: __QB_IPC__.listen(event, handler) asks the shell (through the plug-in command
// "plugin:event|listen") to deliver `event`, and answers a promise of an id;
// __QB_IPC__.unlisten(event, id) ends it ("plugin:event|unlisten"). The shell calls each
// handler with {event, id, payload}, in the order the native side emitted the events.
//
// __QB_IPC__.os.arch is the processor architecture ("x86_64", "aarch64"), handed over at
// start-up so reading it needs no call.

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface ShellIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  os: { arch: string };
}

declare global {
  interface Window {
    __QB_IPC__?: ShellIpc;
    __QB_SHELL__?: boolean;
  }
}

export {};
