// Feedback burst (see feedback.sh): POSTS feedback posts, CONCURRENCY at a time, each from its
// own forwarded address so that the per-address limit does not stop them, while GET /healthz
// is timed every 10 ms on a fresh connection. Prints one JSON object.
import http from "node:http";

const port = Number(process.argv[2]);
const posts = Number(process.env.POSTS ?? 2000);
const concurrency = Number(process.env.CONCURRENCY ?? 32);
const agent = new http.Agent({ keepAlive: true, maxSockets: concurrency });

function request(options, body) {
  return new Promise((resolve) => {
    const req = http.request({ host: "127.0.0.1", port, timeout: 10_000, ...options }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", () => resolve(0));
    req.on("timeout", () => req.destroy());
    req.end(body);
  });
}

const latencies = [];
let probing = true;
async function probe() {
  while (probing) {
    const start = process.hrtime.bigint();
    const status = await request({ path: "/healthz", agent: false });
    if (status === 200) latencies.push(Number(process.hrtime.bigint() - start) / 1e6);
    await new Promise((r) => setTimeout(r, 10));
  }
}

const statuses = {};
let next = 0;
async function poster() {
  while (next < posts) {
    const i = next++;
    const body = JSON.stringify({ text: `feedback ${i} `.repeat(20), version: "1.0.0", os: "linux" });
    const status = await request(
      {
        method: "POST",
        path: "/api/feedback",
        agent,
        headers: {
          "Content-Type": "application/json",
          Origin: "quon-app://main",
          "X-Forwarded-For": `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}`,
        },
      },
      body,
    );
    statuses[status] = (statuses[status] ?? 0) + 1;
  }
}

const probing_done = probe();
await new Promise((r) => setTimeout(r, 200)); // a few probes before the burst
const start = process.hrtime.bigint();
await Promise.all(Array.from({ length: concurrency }, poster));
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
await new Promise((r) => setTimeout(r, 200));
probing = false;
await probing_done;
agent.destroy();

latencies.sort((a, b) => a - b);
const at = (p) => (latencies.length ? latencies[Math.floor(p * (latencies.length - 1))] : 0);
const ms = (x) => Math.round(x * 100) / 100;
console.log(
  JSON.stringify({
    posts,
    concurrency,
    seconds: ms(seconds),
    posts_per_second: Math.round(posts / seconds),
    statuses,
    healthz: { probes: latencies.length, p50_ms: ms(at(0.5)), p99_ms: ms(at(0.99)), max_ms: ms(latencies.at(-1) ?? 0) },
  }),
);
