// The longest main-thread task while the built page plays full chess games
// against its bot in Chromium, in real time (no fake clock).
//
// Run:
//   npx esbuild bench/ui/chess-longtask.ts --bundle --platform=node --format=esm --packages=external \
//     --outfile=build/bench/chess-longtask.mjs && node build/bench/chess-longtask.mjs [games=3]
//
// Goal: no long task (50 ms or more, PerformanceObserver 'longtask') during a game.
// Beside the long tasks it reports the longest single callback the page ran
// (timers, animation frames, event listeners), which also shows tasks under 50 ms.
// The user plays a random movable piece to a random target at once; the bot
// thinks 0.8 to 3 s a move, so a game lasts until mate, a draw, or a clock.
import { serveBuiltPage } from "../../e2e/browser/support/page-server";
import { fakeHostScript } from "../../e2e/browser/support/fake-host";
import { launchChromium } from "../../e2e/browser/support/card-page";
import { connectedClaude } from "../../e2e/browser/support/fake-host";
import { loadavg } from "node:os";
import type { Page } from "playwright-core";

const games = Number(process.argv[2] ?? 3);

// Times every callback the page hands to the event loop, and collects long tasks.
const probe = String.raw`
  window.__bench = { longTasks: [], longestCallback: 0, longestByKind: {} };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__bench.longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });
  const timed = (kind, fn) => typeof fn !== "function" ? fn : function (...args) {
    const start = performance.now();
    try { return fn.apply(this, args); }
    finally {
      const spent = performance.now() - start;
      const bench = window.__bench;
      bench.longestCallback = Math.max(bench.longestCallback, spent);
      bench.longestByKind[kind] = Math.round(Math.max(bench.longestByKind[kind] || 0, spent));
    }
  };
  for (const name of ["setTimeout", "setInterval", "requestAnimationFrame"]) {
    const original = window[name];
    window[name] = function (fn, ...rest) { return original.call(this, timed(name, fn), ...rest); };
  }
  const listen = EventTarget.prototype.addEventListener;
  EventTarget.prototype.addEventListener = function (type, fn, options) { return listen.call(this, type, timed(type, fn), options); };
`;

interface Probe {
  longTasks: { start: number; duration: number }[];
  longestCallback: number;
  /** Longest callback per timer kind or event type. */
  longestByKind: Record<string, number>;
}

/**
 * One move of the user's by real mouse clicks, each its own task: own pieces
 * in random order until one shows targets, then a random target. False when
 * it is not the user's move.
 */
async function userMove(page: Page): Promise<boolean> {
  const mine = await page.$$eval(".sq", (squares) =>
    squares.flatMap((sq, i) => (!(sq as HTMLButtonElement).disabled && sq.querySelector(".pw") ? [i] : [])),
  );
  for (const i of mine.sort(() => Math.random() - 0.5)) {
    await page.locator(".sq").nth(i).click();
    const targets = await page.locator(".sq.tgt").count();
    if (targets > 0) {
      await page
        .locator(".sq.tgt")
        .nth(Math.floor(Math.random() * targets))
        .click();
      return true;
    }
    if ((await page.locator(".result").count()) > 0) return false;
  }
  return false;
}

interface GameFigures {
  result: string;
  userMoves: number;
  seconds: number;
  longTasks: number[];
  longestCallback: number;
  longestByKind: Record<string, number>;
}

const server = await serveBuiltPage();
const browser = await launchChromium();
const figures: GameFigures[] = [];
try {
  for (let g = 0; g < games; g++) {
    const page = await browser.newPage({ viewport: { width: 420, height: 720 } });
    await page.addInitScript(fakeHostScript({ detected: ["claude"], files: { claude: connectedClaude } }));
    await page.addInitScript(probe);
    await page.goto(server.url);
    await page.waitForSelector("#app > section.card", { state: "attached" });
    await page.evaluate(() => window.__quonTest.emit("tray", "play"));
    await page.locator(".tile").nth(1).click();
    await page.waitForSelector(".body.game-chess");
    const started = Date.now();
    const gameStart = await page.evaluate(() => performance.now());
    let userMoves = 0;
    while ((await page.locator(".result").count()) === 0) {
      if (await userMove(page)) userMoves++;
      else await page.waitForTimeout(100);
    }
    const bench = await page.evaluate(() => (window as unknown as { __bench: Probe }).__bench);
    figures.push({
      result: (await page.textContent(".result")) ?? "",
      userMoves,
      seconds: Math.round((Date.now() - started) / 1000),
      longTasks: bench.longTasks
        .filter((task) => task.start >= gameStart)
        .map((task) => Math.round(task.duration))
        .sort((a, b) => b - a),
      longestCallback: Math.round(bench.longestCallback),
      longestByKind: bench.longestByKind,
    });
    console.log(`game ${g + 1}:`, JSON.stringify(figures.at(-1)));
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}

const allLong = figures.flatMap((f) => f.longTasks);
console.log(
  `load average at the end: ${loadavg()
    .map((l) => l.toFixed(1))
    .join(" ")}`,
);
console.log(`longest long task: ${allLong.length ? Math.max(...allLong) + " ms" : "none (all tasks under 50 ms)"}`);
console.log(`long tasks in ${games} games: ${allLong.length}`);
console.log(`longest page callback: ${Math.max(...figures.map((f) => f.longestCallback))} ms`);
