// Builds the board gallery into a temporary directory and serves it on loopback.
import { build } from "esbuild";
import { copyFile, mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../../..");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
};

export interface Gallery {
  /** The page for one scene, e.g. "chess". */
  url(scene: string): string;
  close(): Promise<void>;
}

export async function serveGallery(): Promise<Gallery> {
  const dir = await mkdtemp(join(tmpdir(), "quon-gallery-"));
  await build({
    entryPoints: [join(here, "scenes.ts")],
    bundle: true,
    format: "esm",
    target: "es2022",
    outfile: join(dir, "gallery.js"),
    logLevel: "warning",
  });
  await copyFile(join(root, "page", "style.css"), join(dir, "style.css"));
  await copyFile(join(here, "gallery.css"), join(dir, "gallery.css"));
  await copyFile(join(here, "index.html"), join(dir, "index.html"));

  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    const file = path === "/" ? "index.html" : path.slice(1);
    if (!(extname(file) in TYPES) || file.includes("/")) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(dir, file));
      res.writeHead(200, { "content-type": TYPES[extname(file)] }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;

  return {
    url: (scene) => `http://127.0.0.1:${port}/?scene=${encodeURIComponent(scene)}`,
    close: async () => {
      await new Promise<void>((done) => server.close(() => done()));
      await rm(dir, { recursive: true, force: true });
    },
  };
}
