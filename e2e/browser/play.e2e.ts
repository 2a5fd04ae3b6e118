// The built page in Chromium against an in-page fake host: the offer comes and
// goes with agent activity, and each of the four games is played against its
// bot through clicks, up to the result card.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, openCardPage, type CardPage } from "./support/card-page";
import { connectedClaude } from "./support/fake-host";
import { serveBuiltPage, type PageServer } from "./support/page-server";

let browser: Browser;
let server: PageServer;

beforeAll(async () => {
  server = await serveBuiltPage();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const connected = { detected: ["claude"], files: { claude: connectedClaude } };

async function cardHeightMatchesWindow(card: CardPage): Promise<void> {
  const { calls } = await card.record();
  const heights = calls.filter((c) => c.command === "resize_popup").map((c) => c.args.height);
  // The layout height: while the entrance animation runs, the bounding box is scaled down.
  const rendered = await card.page.$eval(".card", (n) => Math.ceil(parseFloat(getComputedStyle(n).height)));
  expect(heights.at(-1)).toBe(rendered);
}

describe("the offer", () => {
  it("comes up as the pill 3 s after an agent turns busy and goes when it is idle", async () => {
    const card = await openCardPage(browser, server.url, connected);
    await card.emit("agent", "busy|claude");
    await card.runFor(2900);
    expect((await card.record()).visible).toBe(false);
    await card.runFor(200);
    expect((await card.record()).visible).toBe(true);
    expect(await card.page.textContent(".pill")).toBe("Play a game while you wait");
    await cardHeightMatchesWindow(card);
    await card.screenshot("flow-pill");

    await card.emit("agent", "idle|claude");
    await card.runFor(200);
    expect((await card.record()).visible).toBe(false);
    expect(await card.eventNames()).toEqual(["offer_shown", "offer_dismissed"]);
    await card.page.close();
  });

  it("opens the full menu from the tray, sized to the window", async () => {
    const card = await openCardPage(browser, server.url, connected);
    await card.emit("tray", "play");
    await card.runFor(50);
    // The tray's event waits for start-up to listen; on a loaded machine that can take a moment.
    await card.page.waitForSelector(".tile b");
    expect(await card.page.$$eval(".tile b", (n) => n.map((b) => b.textContent))).toEqual([
      "Rock Paper Scissors",
      "Chess",
      "Tic-tac-toe",
      "Blackjack",
    ]);
    await cardHeightMatchesWindow(card);
    await card.screenshot("flow-menu");
    await card.page.close();
  });
});

describe("start-up", () => {
  it("opens the setup card when no agent is connected", async () => {
    const card = await openCardPage(browser, server.url, { detected: ["claude"] });
    await card.runFor(50);
    expect((await card.record()).visible).toBe(true);
    expect(await card.page.textContent(".header .title")).toBe("Quon");
  });

  it("gets through to the setup card and the menu when the host's commands fail", async () => {
    const failing = ["hook_token", "host_os", "detect_agents", "read_agent_file", "log_event", "resize_popup"];
    const card = await openCardPage(browser, server.url, { failing });
    await card.runFor(50);
    expect(await card.page.textContent(".header .title")).toBe("Quon");
    await card.page.click('.icon-btn[title="Close"]');
    await card.runFor(200);
    expect((await card.record()).visible).toBe(false);
    await card.emit("tray", "play");
    await card.runFor(50);
    expect(await card.page.locator(".tile").count()).toBe(4);
    expect((await card.record()).visible).toBe(true);
  });
});

/** One move of the user's on the board now drawn; false when it is not the user's move. */
type UserTurn = (card: CardPage) => Promise<boolean>;

async function clickFirstEnabled(card: CardPage, selector: string): Promise<boolean> {
  const target = card.page.locator(`${selector}:not([disabled])`).first();
  if ((await target.count()) === 0) return false;
  await target.click();
  return true;
}

/** Selects the first own piece that can move and clicks its first target square. */
const chessTurn: UserTurn = async (card) => {
  const from = await card.page.evaluate(() => {
    const squares = [...document.querySelectorAll<HTMLButtonElement>(".sq")];
    for (let i = 0; i < squares.length; i++) {
      if (squares[i].disabled || !squares[i].querySelector(".pw")) continue;
      squares[i].click();
      if (document.querySelector(".sq.tgt")) return i;
    }
    return -1;
  });
  if (from < 0) return false;
  await card.page.locator(".sq").nth(from).click();
  await card.page.locator(".sq.tgt").first().click();
  return true;
};

const games: { id: string; tile: number; turn: UserTurn; botMs: number }[] = [
  { id: "rps", tile: 0, turn: (card) => clickFirstEnabled(card, ".throw"), botMs: 1300 },
  { id: "chess", tile: 1, turn: chessTurn, botMs: 3100 },
  { id: "tictactoe", tile: 2, turn: (card) => clickFirstEnabled(card, ".ttt-cell"), botMs: 2300 },
  { id: "blackjack", tile: 3, turn: (card) => clickFirstEnabled(card, ".btn.primary"), botMs: 1900 },
];

describe("a full game against the bot", () => {
  it.each(games)("plays $id through clicks to the result card", async ({ id, tile, turn, botMs }) => {
    const card = await openCardPage(browser, server.url, connected);
    await card.emit("tray", "play");
    await card.runFor(50);
    await card.page.locator(".tile").nth(tile).click();
    await card.runFor(50);
    await card.page.waitForSelector(`.body.game-${id}`);
    const opponent = await card.page.textContent(".header .title");
    expect(opponent).toMatch(/^vs \S+/);

    let moves = 0;
    while ((await card.page.locator(".result").count()) === 0 && moves < 400) {
      // The picture keeps the board as it stood at the user's third turn, or earlier in a short game.
      const yourTurn = (await card.page.locator(`.body.game-${id} button:not([disabled])`).count()) > 0;
      if (moves <= 2 && yourTurn) await card.screenshot(`flow-${id}`);
      if (await turn(card)) moves++;
      await card.runFor(botMs);
    }
    expect(await card.page.textContent(".header .title")).toBe(opponent);
    const result = (await card.page.textContent(".result"))!;
    if (id === "blackjack") expect(result).toMatch(/^You .+ the dealer · They .+ the dealer$/);
    else expect(["You won", "You lost", "Draw", "You won on time", "You lost on time"]).toContain(result);
    expect(await card.page.$$eval(".row .btn", (n) => n.map((b) => b.textContent))).toEqual(["Rematch", "New game", "Change game"]);
    await cardHeightMatchesWindow(card);
    await card.screenshot(`flow-result-${id}`);

    const finished = (await card.record()).events.filter((e) => e.event === "game_finished");
    expect(finished).toEqual([expect.objectContaining({ game: id, result: expect.stringMatching(/^(won|lost|drew)$/) })]);
    await card.page.close();
  });
});

describe("a win", () => {
  // Every random number below a third: the bot always throws rock.
  const rockBot = { ...connected, random: { low: 0, high: 0.33 } };

  async function winRps(card: CardPage): Promise<void> {
    await card.emit("tray", "play");
    await card.runFor(50);
    await card.page.locator(".tile").nth(0).click();
    await card.runFor(50);
    for (let round = 0; round < 2; round++) {
      await card.page.locator(".throw").nth(1).click();
      await card.runFor(1300);
    }
    await card.runFor(1400);
    expect(await card.page.textContent(".result.won")).toBe("You won");
  }

  it("throws confetti over the card", async () => {
    const card = await openCardPage(browser, server.url, { ...rockBot, reducedMotion: "no-preference" });
    await winRps(card);
    expect(await card.page.locator(".card > .confetti .confetto").count()).toBe(46);
    await card.page.close();
  });

  it("makes no confetti layer at all under reduced motion", async () => {
    const card = await openCardPage(browser, server.url, { ...rockBot, reducedMotion: "reduce" });
    await winRps(card);
    expect(await card.page.locator(".confetti").count()).toBe(0);
    await card.page.close();
  });
});
