// Renders every card screen and board mid-game in Chromium, checks the look
// that matters by computed style, and keeps screenshots to look at.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openGalleryViewer, type GalleryViewer } from "./gallery/viewer";
import { screensDir as screens } from "./support/card-page";

const SCENES = [
  "pill",
  "menu",
  "search",
  "confirm",
  "notice",
  "tictactoe",
  "rps",
  "blackjack",
  "blackjack-done",
  "chess",
  "chess-black",
  "won",
  "lost",
  "blackjack-result",
];

let viewer: GalleryViewer;
let page: Page;

const open = (scene: string, reducedMotion?: "reduce" | "no-preference") => viewer.open(scene, reducedMotion);

const style = (selector: string, property: string) =>
  page.$eval(selector, (node, prop) => getComputedStyle(node).getPropertyValue(prop), property);

beforeAll(async () => {
  viewer = await openGalleryViewer();
  page = viewer.page;
});

afterAll(async () => {
  await viewer?.close();
});

describe("the card in a real browser", () => {
  it.each(SCENES)("draws %s", async (scene) => {
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await open(scene);
    await page.waitForTimeout(50);
    await page.locator(".card").screenshot({ path: join(screens, `${scene}.png`), omitBackground: false });
    page.removeAllListeners("pageerror");
    expect(errors).toEqual([]);
    expect(await style(".card", "border-radius")).toBe("20px");
    expect(await style(".card", "width")).toBe("420px");
  });

  it("dresses the card, the tiles and the pill", async () => {
    await open("menu");
    expect(await style(".card", "background-color")).toBe("rgba(22, 22, 26, 0.58)");
    expect(await style("body", "font-size")).toBe("13px");
    expect(await style(".header", "cursor")).toBe("grab");
    expect(await style(".icon-btn", "width")).toBe("26px");
    expect(await style(".tile", "background-color")).toBe("rgba(28, 28, 32, 0.9)");
    expect(await style(".tile", "border-radius")).toBe("14px");
    const tiles = await page.$$eval(".tile", (nodes) => nodes.map((n) => n.getBoundingClientRect()).map((r) => [r.x, r.y]));
    expect(new Set(tiles.map(([x]) => x)).size).toBe(2);
    expect(new Set(tiles.map(([, y]) => y)).size).toBe(2);
    await page.hover(".tile");
    await page.waitForTimeout(50);
    expect(await style(".tile:hover", "background-color")).toBe("rgba(48, 48, 54, 0.95)");

    await open("pill");
    expect(await style(".pill", "font-size")).toBe("14px");
    expect(await style(".pill", "font-weight")).toBe("600");
  });

  it("draws a square chess board the body's width with the two square colours", async () => {
    await open("chess");
    const board = await page.$eval(".chess", (n) => n.getBoundingClientRect().toJSON() as DOMRect);
    expect(board.width).toBe(384);
    expect(board.height).toBe(384);
    expect(await style(".sq.light:not(.last):not(.sel)", "background-color")).toBe("rgb(235, 231, 223)");
    expect(await style(".sq.dark:not(.last):not(.sel)", "background-color")).toBe("rgb(154, 145, 133)");
    expect(await style(".sq", "font-size")).toBe("30px");
    expect(await page.$$eval(".sq.tgt", (n) => n.length)).toBeGreaterThan(0);
    expect(await style(".clock.low .clock-time", "color")).toBe("rgb(255, 138, 128)");
    expect(await style(".clock.active", "background-color")).toBe("rgba(255, 255, 255, 0.08)");
  });

  it("sizes the tic-tac-toe cells and keeps the move timer's real time under reduced motion", async () => {
    await open("tictactoe");
    const cell = await page.$eval(".ttt-cell", (n) => n.getBoundingClientRect().toJSON() as DOMRect);
    expect([cell.width, cell.height]).toEqual([76, 76]);
    expect(await style(".ttt-cell.pop .mark", "animation-duration")).toBe("1e-05s");
    expect(await style(".mtimer-bar", "animation-duration")).toBe("10s");
    expect(await style(".mtimer-bar", "animation-delay")).toMatch(/^-4(\.\d+)?s$/);
  });

  it("plays confetti over a win, with motion allowed", async () => {
    await open("won", "no-preference");
    expect(await page.$$eval(".confetti .confetto", (n) => n.length)).toBe(46);
    // Software rendering is slow: freeze the burst at a known moment for the picture.
    await page.evaluate(() =>
      document.getAnimations().forEach((a) => {
        a.pause();
        a.currentTime = 600;
      }),
    );
    await page.locator(".card").screenshot({ path: join(screens, "won-confetti.png") });
    await page.evaluate(() => document.getAnimations().forEach((a) => a.play()));
    expect(await style(".result.won", "color")).toBe("rgb(126, 226, 160)");
    await page.waitForFunction(() => !document.querySelector(".confetti"), null, { timeout: 5_000 });
  });
});
