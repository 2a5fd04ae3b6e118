// The real agent CLIs, installed by scripts/test-agents, run against the fake
// model APIs with a home directory of the test's making.
import { execFile, spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { waitFor, type Session } from "../desktop/harness";

const run = promisify(execFile);

function binDir(name: string): string {
  const dir = process.env[name];
  if (!dir) throw new Error(`${name} is not set: run the check through scripts/test-agents`);
  return dir;
}

export const clients = {
  claude: () => binDir("QUON_AGENTS_CLAUDE_BIN"),
  oldClaude: () => binDir("QUON_AGENTS_OLD_CLAUDE_BIN"),
  codex: () => binDir("QUON_AGENTS_CODEX_BIN"),
};

export const apiKey = "sk-ant-quon-test-key-0123456789";

export interface Finished {
  code: number;
  stdout: string;
  stderr: string;
}

/** Runs a CLI from `bin` to its end, in the session's home, with `env` added and nothing on its input. */
export function runCli(session: Session, bin: string, args: string[], env: NodeJS.ProcessEnv, timeoutMs = 90_000): Promise<Finished> {
  const child = spawn(join(bin, args[0]), args.slice(1), {
    cwd: join(session.home, "work"),
    env: { ...session.env, ...env, PATH: `${bin}:${session.env.PATH}` },
    stdio: ["ignore", "pipe", "pipe"],
    timeout: timeoutMs,
  });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk: Buffer) => (stdout += chunk.toString()));
  child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  return new Promise((resolve) => {
    child.on("error", (error) => resolve({ code: -1, stdout, stderr: stderr + error.message }));
    child.on("close", (code) => resolve({ code: code ?? -1, stdout, stderr }));
  });
}

export function claudeEnv(apiUrl: string): NodeJS.ProcessEnv {
  return { ANTHROPIC_BASE_URL: apiUrl, ANTHROPIC_API_KEY: apiKey, CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1" };
}

/** What an interactive start asks once: onboarding, the API key, trust in the working directory. */
export function prepareClaudeHome(session: Session): void {
  const work = join(session.home, "work");
  mkdirSync(work, { recursive: true });
  writeFileSync(
    join(session.home, ".claude.json"),
    JSON.stringify({
      hasCompletedOnboarding: true,
      customApiKeyResponses: { approved: [apiKey.slice(-20)] },
      projects: { [work]: { hasTrustDialogAccepted: true } },
    }),
  );
}

/** Codex on the fake Responses API, without a background daemon left running. */
export function prepareCodexHome(session: Session, apiUrl: string): void {
  mkdirSync(join(session.home, "work"), { recursive: true });
  mkdirSync(join(session.home, ".codex"), { recursive: true });
  writeFileSync(
    join(session.home, ".codex", "config.toml"),
    [
      'model = "gpt-fake"',
      'model_provider = "fake"',
      "",
      "[model_providers.fake]",
      'name = "Fake"',
      `base_url = "${apiUrl}/v1"`,
      'wire_api = "responses"',
      'env_key = "FAKE_API_KEY"',
      "",
      "[features]",
      "daemon_auto_start = false",
      "",
    ].join("\n"),
  );
}

export const codexEnv: NodeJS.ProcessEnv = { FAKE_API_KEY: "fake" };

/** An interactive CLI in a detached tmux session of its own. */
export class Terminal {
  private readonly socket: string;

  constructor(
    private readonly session: Session,
    name: string,
  ) {
    this.socket = `quon-${name}-${process.pid}`;
  }

  async start(bin: string, program: string, env: NodeJS.ProcessEnv): Promise<void> {
    const vars = { ...this.session.env, ...env, PATH: `${bin}:${this.session.env.PATH}` };
    const exports = Object.entries(vars)
      .filter(([, value]) => value !== undefined)
      .map(([key, value]) => `${key}='${String(value).replaceAll("'", "'\\''")}'`)
      .join(" ");
    const command = `cd '${join(this.session.home, "work")}' && env ${exports} '${join(bin, program)}'`;
    await run("tmux", ["-L", this.socket, "new-session", "-d", "-x", "160", "-y", "50", command]);
  }

  async screen(): Promise<string> {
    return (await run("tmux", ["-L", this.socket, "capture-pane", "-p"])).stdout;
  }

  async waitForScreen(what: string, pattern: RegExp, timeoutMs = 30_000): Promise<string> {
    let last = "";
    try {
      return await waitFor(
        what,
        async () => {
          last = await this.screen().catch(() => last);
          return pattern.test(last) ? last : undefined;
        },
        timeoutMs,
      );
    } catch (error) {
      throw new Error(`${(error as Error).message}; the screen showed:\n${last}`, { cause: error });
    }
  }

  async keys(...keys: string[]): Promise<void> {
    for (const key of keys) await run("tmux", ["-L", this.socket, "send-keys", key]);
  }

  async type(text: string): Promise<void> {
    await run("tmux", ["-L", this.socket, "send-keys", "-l", text]);
  }

  async stop(): Promise<void> {
    await run("tmux", ["-L", this.socket, "kill-server"]).catch(() => undefined);
  }
}
