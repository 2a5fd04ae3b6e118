// Time from the page's agentBusy (three seconds after a busy hook report) to
// the popup on screen, in the real host under Xvfb, median of 5.
//   npx esbuild bench/desktop/offer-latency.ts --bundle --platform=node --format=esm --packages=external --outfile=build/bench/offer-latency.mjs && QUON_BIN=build/host/quon node build/bench/offer-latency.mjs
import { busNameOf, connectAgent, freePort, popupWindow, startQuon, startSession, trayItems, waitFor } from "../../e2e/desktop/harness";

const offerDelayMs = 3000;
const runs = 5;

const session = await startSession();
const token = connectAgent(session);
const port = await freePort();
const quon = startQuon(session, { port });
try {
  await waitFor("the tray", async () => {
    const name = await busNameOf(session, quon.process.pid!);
    return name && (await trayItems(session, name).catch(() => [])).length ? name : undefined;
  });
  const report = (state: string) => fetch(`http://127.0.0.1:${port}/agent/${state}?src=claude&k=${token}`, { method: "POST" });
  await waitFor("the hook listener", () =>
    report("idle").then(
      (r) => r.status === 204 || undefined,
      () => undefined,
    ),
  );
  await new Promise((r) => setTimeout(r, 2000)); // page start-up done

  const latencies: number[] = [];
  for (let i = 0; i < runs; i++) {
    const sent = performance.now();
    await report("busy");
    await waitFor("the popup on screen", async () => ((await popupWindow(session))?.viewable ? true : undefined), 10_000);
    latencies.push(performance.now() - sent - offerDelayMs);
    await report("idle");
    await waitFor("the popup hidden", async () => ((await popupWindow(session))?.viewable === false ? true : undefined));
    await new Promise((r) => setTimeout(r, 500));
  }
  latencies.sort((a, b) => a - b);
  console.log(`agentBusy → popup mapped: ${latencies.map((ms) => ms.toFixed(0)).join(", ")} ms; median ${latencies[2].toFixed(0)} ms`);
  console.log("(each includes up to one polling step of the window query, about 20–40 ms)");
} finally {
  await quon.stop();
  await session.stop();
}
