// Builds the real page with the project's build script and serves it on loopback.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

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

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
};

export interface PageServer {
  url: string;
  close(): Promise<void>;
}

export async function serveBuiltPage(): Promise<PageServer> {
  const dir = await mkdtemp(join(tmpdir(), "quon-page-"));
  await promisify(execFile)(process.execPath, [join(root, "scripts", "build-page.mjs"), "--out", dir], { cwd: root });

  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    const file = path === "/" ? "index.html" : path.slice(1);
    if (!(extname(file) in TYPES) || file.includes("/")) {
      res.writeHead(404).end();
      return;
    }
    try {
      res.writeHead(200, { "content-type": TYPES[extname(file)] }).end(await readFile(join(dir, file)));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: async () => {
      await new Promise<void>((done) => server.close(() => done()));
      await rm(dir, { recursive: true, force: true });
    },
  };
}
