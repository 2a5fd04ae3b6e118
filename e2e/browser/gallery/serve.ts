// Builds the board gallery into a temporary directory and serves it on loopback.
import { build } from "esbuild";
import { copyFile, mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serveDirectory } from "../support/static-server";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../../..");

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

  const server = await serveDirectory(dir);
  return {
    url: (scene) => `${server.origin}/?scene=${encodeURIComponent(scene)}`,
    close: server.close,
  };
}
