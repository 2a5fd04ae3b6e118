// An in-page host for the built page: the command table in memory, events
// sent by the test through window.__quonTest.emit. It is injected as source
// text so that nothing of the test's bundling leaks into the page.

export interface FakeHostConfig {
  /** Agent ids whose configuration directory exists. */
  detected?: string[];
  /** Settings file text per agent id. */
  files?: Record<string, string>;
  /** Commands that reject, as a failing host would. */
  failing?: string[];
  /** Replaces Math.random with numbers in [low, high), varied but repeatable. */
  random?: { low: number; high: number };
  /** The LAN service's answer to lan_start, the page's peer id and name; without it the LAN fails to start. */
  lan?: { id: string; name: string };
  /** Page storage to set before the page starts, such as "quon.office". */
  storage?: Record<string, string>;
}

export interface HostRecord {
  visible: boolean;
  /** Every command in order, with its arguments. */
  calls: { command: string; args: Record<string, unknown> }[];
  /** Usage events as logged, without their time. */
  events: Record<string, unknown>[];
}

/** A settings file that already holds Quon's hooks, so the setup card stays closed. */
export const connectedClaude = JSON.stringify({
  hooks: { Stop: [{ hooks: [{ type: "command", command: "curl …/agent/idle?src=claude&tag=quon-games&k=tok-test" }] }] },
});

const source = String.raw`(config) => {
  const record = { visible: false, calls: [], events: [] };
  const listeners = new Map();
  const files = { ...(config.files || {}) };
  const failing = new Set(config.failing || []);
  for (const [key, value] of Object.entries(config.storage || {})) localStorage.setItem(key, value);
  if (config.random) {
    let n = 0;
    const { low, high } = config.random;
    Math.random = () => low + ((++n * 0.6180339887) % 1) * (high - low);
  }
  const commands = {
    show_popup: () => { record.visible = true; return null; },
    hide_popup: () => { record.visible = false; return null; },
    resize_popup: () => null,
    popup_focusable: () => null,
    begin_drag: () => null,
    log_event: ({ line }) => {
      const { t, ...event } = JSON.parse(line);
      record.events.push(event);
      return null;
    },
    hook_token: () => "tok-test",
    host_os: () => "linux",
    detect_agents: () => config.detected || [],
    read_agent_file: ({ agent }) => files[agent] ?? null,
    write_agent_file: ({ agent, content }) => { files[agent] = content; return null; },
    lan_start: () => {
      if (!config.lan) throw new Error("no LAN here");
      return [config.lan.id, config.lan.name];
    },
    read_clipboard: () => "",
    copy_text: () => null,
  };
  window.__quonHost = {
    async invoke(command, args = {}) {
      record.calls.push({ command, args });
      await null;
      if (failing.has(command) || !(command in commands)) throw new Error(command + " failed");
      return commands[command](args);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    async launchUrls() { return null; },
    onOpenUrls() { return () => {}; },
    async startDrag() {},
  };
  window.__quonTest = {
    record,
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) || [])]) handler(payload);
    },
  };
}`;

export function fakeHostScript(config: FakeHostConfig = {}): string {
  return `(${source})(${JSON.stringify(config)});`;
}
