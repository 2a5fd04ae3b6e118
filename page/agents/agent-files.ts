import type { Host } from "../host";
import type { AgentId } from "./catalogue";

/** The host's agent settings file commands; the host alone knows where the files lie. */
export class AgentFiles {
  constructor(private readonly host: Host) {}

  /** Ids of the agents whose configuration directory exists. */
  detect(): Promise<string[]> {
    return this.host.invoke<string[]>("detect_agents");
  }

  /** The settings file's text, or null when there is none. */
  read(agent: AgentId): Promise<string | null> {
    return this.host.invoke<string | null>("read_agent_file", { agent });
  }

  /** The installed agent's version as it reports it, or null when it cannot tell. */
  version(agent: AgentId): Promise<string | null> {
    return this.host.invoke<string | null>("agent_version", { agent });
  }

  /** Rejects with the host's error text. */
  async write(agent: AgentId, content: string): Promise<void> {
    await this.host.invoke("write_agent_file", { agent, content });
  }
}
