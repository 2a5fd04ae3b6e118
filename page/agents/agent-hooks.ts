// Which agents are there and connected, connecting them, and keeping Quon's
// hooks on the current token.
import { AgentFiles } from "./agent-files";
import { agentCatalogue, catalogueAgent, type AgentId } from "./catalogue";
import { addHooks, formatSettings, hasHooks, hasToken, parseSettings, versionEventsChanged } from "./settings";

export interface AgentStatus {
  id: AgentId;
  label: string;
  afterEnable?: string;
  /** Its configuration directory exists. */
  detected: boolean;
  /** Its settings file carries Quon's marker tag. */
  installed: boolean;
  /** Only after a failed `enable`. */
  error?: string;
}

export const enableFailedText = "Couldn't update its settings file";

export class AgentHooks {
  /** Asked once per page, and only of an agent with events that depend on its version. */
  private readonly versions = new Map<AgentId, Promise<string | null>>();

  /** `token` and `os` are the host's, taken once at page start. */
  constructor(
    private readonly files: AgentFiles,
    private readonly token: string,
    private readonly os: string,
  ) {}

  async status(): Promise<AgentStatus[]> {
    const detected = await this.files.detect().catch((): string[] => []);
    const texts = await Promise.all(agentCatalogue.map((agent) => this.files.read(agent.id).catch(() => null)));
    return agentCatalogue.map((agent, i) => ({
      id: agent.id,
      label: agent.label,
      ...(agent.afterEnable === undefined ? {} : { afterEnable: agent.afterEnable }),
      detected: Array.isArray(detected) && detected.includes(agent.id),
      installed: hasHooks(texts[i]),
    }));
  }

  /** Connects every detected agent not yet connected; a failure stays with its agent. */
  async enable(): Promise<AgentStatus[]> {
    const records: AgentStatus[] = [];
    for (const record of await this.status()) {
      if (!record.detected || record.installed) {
        records.push(record);
        continue;
      }
      try {
        await this.writeHooks(record.id, await this.files.read(record.id));
        records.push({ ...record, installed: true });
      } catch {
        records.push({ ...record, error: enableFailedText });
      }
    }
    return records;
  }

  /**
   * Rewrites hooks that carry another token, or that sit under the wrong
   * version-dependent events; anything odd leaves that agent's file alone.
   * Resolves to what the user must now do about rewritten hooks, if anything.
   */
  async refresh(): Promise<string | null> {
    const notices: string[] = [];
    for (const agent of agentCatalogue) {
      try {
        const text = await this.files.read(agent.id).catch(() => null);
        if (!hasHooks(text)) continue;
        const version = await this.versionOf(agent.id);
        if (hasToken(text, this.token) && !versionEventsChanged(parseSettings(text), agent.id, version)) continue;
        await this.writeHooks(agent.id, text);
        if (agent.afterRefresh !== undefined) notices.push(agent.afterRefresh);
      } catch {
        // not JSON, an unexpected shape or a refused write: skip this agent
      }
    }
    return notices.length === 0 ? null : notices.join(" ");
  }

  private versionOf(agent: AgentId): Promise<string | null> {
    if (!catalogueAgent(agent).events.some((event) => event.since !== undefined)) return Promise.resolve(null);
    let version = this.versions.get(agent);
    if (!version) {
      version = this.files.version(agent).then(
        (value) => (typeof value === "string" ? value : null),
        () => null,
      );
      this.versions.set(agent, version);
    }
    return version;
  }

  private async writeHooks(agent: AgentId, text: string | null): Promise<void> {
    const version = await this.versionOf(agent);
    await this.files.write(agent, formatSettings(addHooks(parseSettings(text), agent, this.token, this.os, version)));
  }
}
