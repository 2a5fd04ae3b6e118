// Which agents are there and connected, connecting them, and keeping Quon's
// hooks on the current token.
import { AgentFiles } from "./agent-files";
import { agentCatalogue, type AgentId } from "./catalogue";
import { addHooks, formatSettings, hasHooks, hasToken, parseSettings } from "./settings";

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

  /** Rewrites hooks that carry another token; anything odd leaves that agent's file alone. */
  async refresh(): Promise<void> {
    for (const agent of agentCatalogue) {
      try {
        const text = await this.files.read(agent.id).catch(() => null);
        if (hasHooks(text) && !hasToken(text, this.token)) await this.writeHooks(agent.id, text);
      } catch {
        // not JSON, an unexpected shape or a refused write: skip this agent
      }
    }
  }

  private async writeHooks(agent: AgentId, text: string | null): Promise<void> {
    await this.files.write(agent, formatSettings(addHooks(parseSettings(text), agent, this.token, this.os)));
  }
}
