// Builds the real page with the project's build script and serves it on loopback.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { serveDirectory } from "./static-server";

/** The checkout's root: the nearest directory above this file that holds the page's build script. */
function projectRoot(): string {
  let dir = dirname(fileURLToPath(import.meta.url));
  while (!existsSync(join(dir, "scripts", "build-page.mjs"))) {
    const parent = dirname(dir);
    if (parent === dir) throw new Error("scripts/build-page.mjs not found above " + fileURLToPath(import.meta.url));
    dir = parent;
  }
  return dir;
}

const root = projectRoot();

export interface PageServer {
  url: string;
  close(): Promise<void>;
}

/** Builds the page, for the given relay service when there is one (a loopback relay under test). */
export async function serveBuiltPage(options: { relayOrigin?: string } = {}): Promise<PageServer> {
  const dir = await mkdtemp(join(tmpdir(), "quon-page-"));
  const relay = options.relayOrigin ? ["--relay-origin", options.relayOrigin] : [];
  await promisify(execFile)(process.execPath, [join(root, "scripts", "build-page.mjs"), "--out", dir, ...relay], { cwd: root });

  const server = await serveDirectory(dir);
  return { url: `${server.origin}/`, close: server.close };
}
