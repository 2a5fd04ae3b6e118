// BASELINE for the relay benchmark only: the /ws contract of quon-relay written on Node's `ws`,
// the way a small Node service would do it. It is not shipped and not used by Quon.
// Same rules on the paths the benchmark drives: hello validation, one live connection per id,
// office rosters sent only to clients whose roster changed, "fwd" only inside the roster,
// frames over 16 KiB dropped, a per-connection frame budget. No geolocation (no nearby tiers).
//
//   node bench/relay/baseline-relay.mjs --port 8788 [--frame-rate N] [--frame-burst N]
import http from "node:http";
import { WebSocketServer } from "ws";

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, v, i, all) => (i % 2 ? pairs : [...pairs, [v, all[i + 1]]]), []));
const port = Number(args["--port"] ?? 8788);
const frameRate = Number(args["--frame-rate"] ?? 50);
const frameBurst = Number(args["--frame-burst"] ?? 400);
const MAX_FRAME = 16 * 1024;
const OFFICE = /^[A-Z0-9]{4,12}$/;

const byId = new Map(); // id -> conn
const offices = new Map(); // office -> Set<conn>

function rosterOf(conn) {
  const peers = [];
  for (const other of offices.get(conn.office) ?? []) if (other !== conn) peers.push({ id: other.id, name: other.name, tier: 0 });
  return JSON.stringify({ t: "peers", peers });
}

function refresh(conns) {
  for (const conn of conns) {
    if (!conn.id) continue;
    const roster = rosterOf(conn);
    if (roster !== conn.lastRoster) {
      conn.lastRoster = roster;
      conn.ws.send(roster);
    }
  }
}

function leaveOffice(conn) {
  const members = offices.get(conn.office);
  if (!members) return [];
  members.delete(conn);
  if (members.size === 0) offices.delete(conn.office);
  return [...members];
}

function onHello(conn, frame) {
  const { id, name, office, nearby } = frame;
  if (typeof id !== "string" || id.length < 1 || id.length > 64) return "bad id";
  if (typeof name !== "string") return "hello without name";
  if (typeof office !== "string" || !OFFICE.test(office)) return "bad office";
  if (typeof nearby !== "boolean") return "bad nearby";
  if (conn.id && conn.id !== id) return "id cannot change";
  if (!conn.id && byId.has(id)) return "id in use";
  const before = conn.id ? leaveOffice(conn) : [];
  conn.id = id;
  conn.name = [...name].slice(0, 64).join("");
  conn.office = office;
  byId.set(id, conn);
  if (!offices.has(office)) offices.set(office, new Set());
  offices.get(office).add(conn);
  refresh(new Set([conn, ...before, ...offices.get(office)]));
  return null;
}

function onForward(conn, frame) {
  const { to, cid, data } = frame;
  if (!conn.id || typeof to !== "string" || typeof cid !== "string") return;
  if (typeof data !== "object" || data === null || Array.isArray(data)) return;
  const target = byId.get(to);
  if (!target || target === conn || target.office !== conn.office) return;
  target.ws.send(JSON.stringify({ t: "fwd", from: conn.id, cid, data }));
}

// Token bucket: pass, slow down (pause reading), or give up on the client.
function takeToken(conn) {
  const now = performance.now();
  conn.tokens = Math.min(frameBurst, conn.tokens + ((now - conn.last) / 1000) * frameRate);
  conn.last = now;
  if (conn.tokens >= 1) {
    conn.tokens -= 1;
    conn.throttled = 0;
    return 0;
  }
  if (++conn.throttled > frameBurst) return -1;
  conn.tokens -= 1;
  return (-conn.tokens / frameRate) * 1000;
}

const server = http.createServer((req, res) => {
  res.writeHead(req.url === "/healthz" ? 200 : 404).end(req.url === "/healthz" ? "ok\n" : "");
});
const wss = new WebSocketServer({ server, path: "/ws", perMessageDeflate: false, maxPayload: 1 << 20 });

wss.on("connection", (ws) => {
  const conn = { ws, id: null, name: "", office: "", lastRoster: null, tokens: frameBurst, last: performance.now(), throttled: 0 };
  ws.on("message", (raw, isBinary) => {
    const wait = takeToken(conn);
    if (wait < 0) return ws.close(1008, "too many frames");
    if (wait > 0) {
      ws.pause();
      setTimeout(() => ws.resume(), wait);
    }
    if (isBinary || raw.length > MAX_FRAME) return;
    let frame;
    try {
      frame = JSON.parse(raw);
    } catch {
      return;
    }
    if (typeof frame !== "object" || frame === null || Array.isArray(frame)) return;
    if (frame.t === "hello") {
      const refusal = onHello(conn, frame);
      if (refusal) ws.close(1008, refusal);
    } else if (frame.t === "fwd") {
      onForward(conn, frame);
    }
  });
  ws.on("close", () => {
    if (!conn.id) return;
    if (byId.get(conn.id) === conn) byId.delete(conn.id);
    const mates = leaveOffice(conn);
    conn.id = null;
    refresh(mates);
  });
});

server.listen(port, "127.0.0.1", () => console.error(`listening on 127.0.0.1:${server.address().port}`));
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(0));
