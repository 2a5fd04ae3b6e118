// Opens the built page in Chromium with the in-page fake host and a Playwright
// clock, so bots' think delays and the result delay can be skipped.
import { mkdir } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { fakeHostScript, type FakeHostConfig, type HostRecord } from "./fake-host";

export const screensDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../../test-artifacts/screens");

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
  });
}

export interface CardPage {
  page: Page;
  emit(event: string, payload: unknown): Promise<void>;
  record(): Promise<HostRecord>;
  eventNames(): Promise<string[]>;
  /** Advances the page's clock, running every timer that falls due. */
  runFor(ms: number): Promise<void>;
  screenshot(name: string): Promise<void>;
}

export interface OpenOptions extends FakeHostConfig {
  reducedMotion?: "reduce" | "no-preference";
}

export async function openCardPage(browser: Browser, url: string, options: OpenOptions = {}): Promise<CardPage> {
  const { reducedMotion = "reduce", ...host } = options;
  const page = await browser.newPage({ viewport: { width: 420, height: 720 }, deviceScaleFactor: 2 });
  await page.emulateMedia({ reducedMotion });
  await page.addInitScript(fakeHostScript(host));
  await page.clock.install();
  await page.goto(url);
  await page.waitForSelector("#app > section.card", { state: "attached" });
  // The start-up's last step asks for the agents' status; let it finish.
  await page.waitForFunction(() =>
    window.__quonTest.record.calls.some((c) => c.command === "read_agent_file" || c.command === "detect_agents"),
  );
  await page.clock.runFor(50);
  await mkdir(screensDir, { recursive: true });

  const record = () => page.evaluate(() => JSON.parse(JSON.stringify(window.__quonTest.record)) as HostRecord);
  return {
    page,
    emit: (event, payload) => page.evaluate(([e, p]) => window.__quonTest.emit(e, p), [event, payload] as const),
    record,
    eventNames: async () => (await record()).events.map((e) => String(e.event)),
    runFor: (ms) => page.clock.runFor(ms),
    screenshot: async (name) => {
      await page.locator(".card").screenshot({ path: join(screensDir, `${name}.png`) });
    },
  };
}

declare global {
  interface Window {
    __quonTest: { record: HostRecord; emit(event: string, payload: unknown): void };
  }
}
