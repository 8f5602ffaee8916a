// A stand-in for the desktop shell's IPC object, for page tests: it records every call,
// answers commands from handlers the test registers, and delivers events to listeners
// synchronously in the order the test emits them, as the shell does.

import type { ShellEvent, ShellIpc } from '../shellGlobals';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

/** Answers a command; a thrown value becomes the rejection value, as the shell's sentences do. */
export type FakeCommand = (args: Record<string, unknown>) => unknown;

export class FakeShellIpc implements ShellIpc {
  readonly calls: RecordedCall[] = [];
  readonly os = { arch: 'x86_64' };
  private readonly commands = new Map<string, FakeCommand>();
  private readonly listeners = new Map<number, { event: string; handler: (e: ShellEvent) => void }>();
  private nextId = 1;

  handle(cmd: string, answer: FakeCommand): this {
    this.commands.set(cmd, answer);
    return this;
  }

  async invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const answer = this.commands.get(cmd);
    if (!answer) throw `Unknown command ${cmd}`;
    return answer(args ?? {});
  }

  /** Registers at once and answers the id later, so events emitted in between still arrive. */
  listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<number> {
    const id = this.nextId++;
    this.calls.push({ cmd: 'plugin:event|listen', args: { event } });
    this.listeners.set(id, { event, handler: handler as (e: ShellEvent) => void });
    return Promise.resolve(id);
  }

  async unlisten(event: string, id: number): Promise<void> {
    this.calls.push({ cmd: 'plugin:event|unlisten', args: { event, id } });
    this.listeners.delete(id);
  }

  emit(event: string, payload: unknown): void {
    for (const [id, l] of [...this.listeners]) if (l.event === event) l.handler({ event, id, payload });
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}

/** A window object as the shell presents it: the IPC object and the marker flag. */
export function shellWindow(ipc: ShellIpc | undefined, marker = true): Pick<Window, '__QB_IPC__' | '__QB_SHELL__'> {
  return { __QB_IPC__: ipc, __QB_SHELL__: marker };
}
