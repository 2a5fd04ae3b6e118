// The installer's two page-wide moments: the refresh at page start and the
// removal from the tray.
import type { Host } from "../host";
import { logEvent } from "../usage";
import { AgentFiles } from "./agent-files";
import { AgentHooks } from "./agent-hooks";
import { agentCatalogue } from "./catalogue";
import { formatSettings, hasHooks, parseSettings, removeHooks } from "./settings";

async function text(host: Host, command: string): Promise<string> {
  const value = await host.invoke(command).catch(() => "");
  return typeof value === "string" ? value : "";
}

/**
 * Takes the hook token and the host's OS once, brings every settings file
 * with Quon hooks onto that token, and returns the installer for the page's
 * life with the notice to show when a rewrite needs the user (or null).
 */
export async function refreshAgentHooks(host: Host): Promise<{ hooks: AgentHooks; notice: string | null }> {
  const [token, os] = await Promise.all([text(host, "hook_token"), text(host, "host_os")]);
  const hooks = new AgentHooks(new AgentFiles(host), token, os);
  const notice = await hooks.refresh();
  return { hooks, notice };
}

/** Takes Quon's hooks out of every agent's settings; stops at the first failure. */
export async function removeAllHooks(host: Host): Promise<void> {
  const files = new AgentFiles(host);
  try {
    for (const agent of agentCatalogue) {
      const settings = await files.read(agent.id);
      if (hasHooks(settings)) await files.write(agent.id, formatSettings(removeHooks(parseSettings(settings))));
    }
  } catch {
    return;
  }
  logEvent(host, "offer_dismissed", { uninstalled: true });
}
