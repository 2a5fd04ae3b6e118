import type { ChildProcess } from "node:child_process";
import { createWriteStream, type WriteStream } from "node:fs";
import { createInterface } from "node:readline";
import type { Host } from "../../../page/host";

const EXIT_TIMEOUT_MS = 10_000;

/**
 * The page's Host over lan_stdio_host: commands go out as JSON lines on its
 * command FIFO, answers and events come back on its standard output. Only the
 * LAN commands exist on this host.
 */
export class StdioHost implements Host {
  private readonly commands: WriteStream;
  private nextId = 0;
  private readonly waiting = new Map<number, { resolve(value: unknown): void; reject(error: Error): void }>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(
    private readonly child: ChildProcess,
    fifo: string,
  ) {
    this.commands = createWriteStream(fifo);
    createInterface({ input: child.stdout! }).on("line", (line) => this.onLine(line));
  }

  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.waiting.set(id, { resolve: resolve as (value: unknown) => void, reject });
      this.commands.write(`${JSON.stringify({ id, command, args })}\n`);
    });
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  async launchUrls(): Promise<string[] | null> {
    return null;
  }

  onOpenUrls(): () => void {
    return () => {};
  }

  async startDrag(): Promise<void> {}

  /** Closes the command FIFO, which ends the program and its namespace's daemons. */
  async stop(): Promise<void> {
    this.commands.end();
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    await new Promise<void>((resolve) => {
      const timer = setTimeout(() => this.child.kill("SIGKILL"), EXIT_TIMEOUT_MS);
      this.child.once("exit", () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  private onLine(line: string): void {
    let message: { id?: number; ok?: unknown; error?: string; event?: string; payload?: unknown };
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (typeof message.event === "string") {
      for (const handler of [...(this.listeners.get(message.event) ?? [])]) handler(message.payload);
      return;
    }
    const pending = message.id === undefined ? undefined : this.waiting.get(message.id);
    if (!pending) return;
    this.waiting.delete(message.id!);
    if (message.error !== undefined) pending.reject(new Error(message.error));
    else pending.resolve(message.ok ?? null);
  }
}
