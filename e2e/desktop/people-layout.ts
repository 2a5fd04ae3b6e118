// Where the desktop test clicks on the card: measured on the same built page
// laid out in Chromium at the popup's width, playing each game against a bot.
import type { Browser } from "playwright-core";
import { launchChromium, openCardPage, type CardPage } from "../browser/support/card-page";
import { connectedClaude } from "../browser/support/fake-host";
import { serveBuiltPage } from "../browser/support/page-server";

export const popupWidth = 420;

export interface Point {
  x: number;
  y: number;
}

/** Where the test clicks, in CSS pixels from the window's top-left. */
export interface Layout {
  pill: Point;
  /** The menu's tiles in menu order: rock-paper-scissors, chess, tic-tac-toe, blackjack. */
  tiles: Point[];
  cells: Point[];
  /** Rock, paper, scissors. */
  throws: Point[];
  stand: Point;
  /** Each chess square's centre by name, as white sees the board. */
  squares: Record<string, Point>;
  /** The header's "Back to games" on the result card. */
  back: Point;
}

export const tileOf = { rps: 0, chess: 1, tictactoe: 2, blackjack: 3 } as const;

/** The centres of the elements `selector` matches; `inset` takes a point near the left edge instead. */
function centres(card: CardPage, selector: string, inset?: number): Promise<Point[]> {
  return card.page.$$eval(
    selector,
    (nodes, inset) =>
      nodes.map((n) => {
        const r = n.getBoundingClientRect();
        return { x: Math.round(inset === null ? r.left + r.width / 2 : r.left + inset), y: Math.round(r.top + r.height / 2) };
      }),
    inset ?? null,
  );
}

/** A card opened from a busy agent's offer to the game menu, with the pill's and tiles' places. */
async function openMenu(browser: Browser, url: string): Promise<{ card: CardPage; pill: Point; tiles: Point[] }> {
  const card = await openCardPage(browser, url, { detected: ["claude"], files: { claude: connectedClaude } });
  await card.page.setViewportSize({ width: popupWidth, height: 720 });
  await card.emit("agent", "busy|claude");
  await card.runFor(3100);
  const pill = (await centres(card, ".pill-text"))[0];
  await card.page.click(".pill-text");
  await card.runFor(50);
  // A tile's left edge lies beside every board's buttons, so a pick that comes after a
  // challenge has already brought the board presses nothing on it.
  const tiles = await centres(card, ".tile", 20);
  return { card, pill, tiles };
}

/** Picks a game against the bot, the search running out, and waits for its board. */
async function boardOf(browser: Browser, url: string, tile: number, selector: string): Promise<CardPage> {
  const { card } = await openMenu(browser, url);
  await card.page.locator(".tile").nth(tile).click();
  await card.runFor(600);
  await card.page.waitForSelector(selector);
  return card;
}

export async function probeLayout(): Promise<Layout> {
  const server = await serveBuiltPage();
  const browser = await launchChromium();
  try {
    const { card: menu, pill, tiles } = await openMenu(browser, server.url);
    await menu.page.close();

    const ttt = await boardOf(browser, server.url, tileOf.tictactoe, ".ttt-cell");
    const cells = await centres(ttt, ".ttt-cell");
    // Played out against the bot for the result card's header.
    while ((await ttt.page.locator(".result").count()) === 0) {
      const free = ttt.page.locator(".ttt-cell:not([disabled])");
      if ((await free.count()) > 0) await free.first().click();
      await ttt.runFor(1500);
    }
    const [back] = await centres(ttt, '.icon-btn[title="Back to games"]');

    const rps = await boardOf(browser, server.url, tileOf.rps, ".throw");
    const throws = await centres(rps, ".throw");
    const blackjack = await boardOf(browser, server.url, tileOf.blackjack, ".game-blackjack .btn.primary");
    const [stand] = await centres(blackjack, ".game-blackjack .btn.primary");
    // Against the bot the user plays white.
    const chess = await boardOf(browser, server.url, tileOf.chess, ".chess .sq");
    const names = await chess.page.$$eval(".chess .sq", (nodes) => nodes.map((n) => (n as HTMLElement).dataset.square!));
    const places = await centres(chess, ".chess .sq");
    const squares = Object.fromEntries(names.map((name, i) => [name, places[i]]));
    return { pill, tiles, cells, throws, stand, squares, back };
  } finally {
    await browser.close();
    await server.close();
  }
}
