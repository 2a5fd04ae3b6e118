import type { Host } from "../host";

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * An in-memory host for page tests: commands answer from `handlers`
 * (unknown ones reject like the real bridge), every call is recorded, and
 * `emit` delivers events to the page's listeners.
 */
export class FakeHost implements Host {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private pendingLaunchUrls: string[] | null = null;
  dragsStarted = 0;

  constructor(handlers: Record<string, Handler> = {}) {
    for (const [name, fn] of Object.entries(handlers)) this.handlers.set(name, fn);
  }

  on(command: string, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  async invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ command, args });
    const handler = this.handlers.get(command);
    if (!handler) throw new Error(`unknown command ${command}`);
    return (await handler(args)) as T;
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  setLaunchUrls(urls: string[] | null): void {
    this.pendingLaunchUrls = urls;
  }

  async launchUrls(): Promise<string[] | null> {
    const urls = this.pendingLaunchUrls;
    this.pendingLaunchUrls = null;
    return urls;
  }

  onOpenUrls(handler: (urls: string[]) => void): () => void {
    return this.listen("__open-urls", (p) => handler(p as string[]));
  }

  async startDrag(): Promise<void> {
    this.dragsStarted++;
  }
}
