// Builds the popup page into one directory the host serves:
// index.html (with its Content-Security-Policy and the relay's origin, both of
// which the host rewrites when QUON_RELAY_ORIGIN overrides the origin at run
// time), style.css and main.js.
//   node scripts/build-page.mjs [--out DIR] [--relay-origin URL] [--bridge-origin ORIGIN]
import { build } from "esbuild";
import { mkdir, readFile, writeFile, copyFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const options = { out: join(root, "build", "page"), "relay-origin": "http://127.0.0.1:8787", "bridge-origin": "quon-app:" };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const key = argv[i].replace(/^--/, "");
  if (!(key in options) || argv[i + 1] === undefined) {
    console.error(`unknown or incomplete option ${argv[i]}`);
    process.exit(2);
  }
  options[key] = argv[i + 1];
}

const relay = new URL(options["relay-origin"]);
if (relay.protocol !== "https:" && relay.protocol !== "http:") {
  console.error("--relay-origin must be an http(s) origin");
  process.exit(2);
}
const relayWeb = relay.origin;
const relaySocket = relayWeb.replace(/^http/, "ws");

export function contentSecurityPolicy() {
  return [
    "default-src 'self'",
    `connect-src 'self' ${options["bridge-origin"]} ${relaySocket} ${relayWeb}`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}

await mkdir(options.out, { recursive: true });
await build({
  entryPoints: [join(root, "page", "main.ts")],
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: true,
  sourcemap: false,
  outfile: join(options.out, "main.js"),
  define: { __QUON_RELAY_ORIGIN__: JSON.stringify(relayWeb) },
  logLevel: "warning",
});
const html = await readFile(join(root, "page", "index.html"), "utf8");
await writeFile(join(options.out, "index.html"), html.replace("%CSP%", contentSecurityPolicy()).replace("%RELAY_ORIGIN%", relayWeb));
await copyFile(join(root, "page", "style.css"), join(options.out, "style.css"));
