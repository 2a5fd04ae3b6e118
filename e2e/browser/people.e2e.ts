// Two cards of the built page, each with its own fake host, in one office on
// the real relay over loopback: they pair with each other rather than a bot,
// play by clicks to the same result, agree rematches with the seats swapped,
// and one sees "They left" when the other closes its card mid-game.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startRelay, type RelayProcess } from "../relay/relay-process";
import { launchChromium, openCardPage, type CardPage } from "./support/card-page";
import { connectedClaude } from "./support/fake-host";
import { serveBuiltPage, type PageServer } from "./support/page-server";

let relay: RelayProcess;
let server: PageServer;
let browser: Browser;

beforeAll(async () => {
  relay = await startRelay();
  const origin = relay.socketUrl.replace(/^ws/, "http").replace(/\/ws$/, "");
  server = await serveBuiltPage({ relayOrigin: origin });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await relay?.stop();
});

const office = "PEOPLE";

/** A card on the full game menu, signed in to the relay's office as `name`. */
async function player(id: string, name: string): Promise<CardPage> {
  const card = await openCardPage(browser, server.url, {
    detected: ["claude"],
    files: { claude: connectedClaude },
    lan: { id, name },
    storage: { "quon.office": office },
  });
  await card.emit("tray", "play");
  await card.runFor(50);
  return card;
}

/** Runs both pages' clocks, so timers due on either side fire. */
async function runBoth(cards: CardPage[], ms: number): Promise<void> {
  await Promise.all(cards.map((card) => card.runFor(ms)));
}

/** Waits until `probe` holds on the page, moving its clock a little each time. */
async function until(card: CardPage, what: string, probe: () => Promise<boolean>): Promise<void> {
  const deadline = Date.now() + 10_000;
  while (!(await probe())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await card.runFor(20);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const title = (card: CardPage) => card.page.textContent(".header .title");
const status = (card: CardPage) => card.page.textContent(".status");
const resultText = (card: CardPage) => card.page.textContent(".result");

/**
 * Both cards pick the same tile at about the same moment: crossing challenges
 * end in one match. The click goes in from the page itself, since a card whose
 * tile a challenge has already replaced has nothing left to click.
 */
async function bothPick(cards: CardPage[], tile: number, game: string): Promise<void> {
  await Promise.all(cards.map((card) => card.page.evaluate((i) => document.querySelectorAll<HTMLElement>(".tile")[i]?.click(), tile)));
  for (const card of cards) await until(card, `the ${game} board`, async () => (await card.page.locator(`.body.game-${game}`).count()) > 0);
}

/** The card whose move it is. */
async function mover(cards: CardPage[]): Promise<CardPage> {
  for (;;) {
    for (const card of cards) if ((await status(card)) === "Your move") return card;
    await runBoth(cards, 20);
  }
}

/** Tic-tac-toe by clicks: the first mover takes the top row while the other plays the middle. */
async function playTicTacToe(cards: CardPage[]): Promise<CardPage> {
  const first = await mover(cards);
  const second = cards.find((card) => card !== first)!;
  for (const [who, cell] of [
    [first, 0],
    [second, 3],
    [first, 1],
    [second, 4],
    [first, 2],
  ] as const) {
    await until(who, "the user's move", async () => (await status(who)) === "Your move");
    await who.page.locator(".ttt-cell").nth(cell).click();
  }
  return first;
}

async function results(cards: CardPage[]): Promise<(string | null)[]> {
  for (const card of cards) await until(card, "the result card", async () => (await card.page.locator(".result").count()) > 0);
  return Promise.all(cards.map(resultText));
}

describe("two people on the relay", () => {
  it("pair, play tic-tac-toe and rock-paper-scissors with rematches, and see They left", async () => {
    const ada = await player("ada-0000", "Ada");
    const bo = await player("bo-0000", "Bo");
    const cards = [ada, bo];
    // Each sees the other in the office's roster before anyone picks.
    await new Promise((resolve) => setTimeout(resolve, 500));

    await bothPick(cards, 2, "tictactoe");
    expect([await title(ada), await title(bo)]).toEqual(["vs Bo", "vs Ada"]);
    for (const card of cards) {
      const resolved = (await card.record()).events.find((e) => e.event === "match_resolved");
      expect(resolved).toMatchObject({ game: "tictactoe", opponent: "human", via: "relay" });
    }
    await ada.screenshot("people-playing");

    const firstMover = await playTicTacToe(cards);
    await runBoth(cards, 1400);
    const words = await results(cards);
    expect(words).toEqual(firstMover === ada ? ["You won", "You lost"] : ["You lost", "You won"]);

    // Rematch on both: the side that moved second now moves first.
    await ada.page.click(".row .btn.primary");
    await until(ada, "the waiting button", async () => (await ada.page.textContent(".row .btn.primary")) === "Waiting…");
    expect(await ada.page.isDisabled(".row .btn.primary")).toBe(true);
    await ada.screenshot("people-waiting");
    await bo.page.click(".row .btn.primary");
    for (const card of cards) await until(card, "the rematch board", async () => (await card.page.locator(".ttt-cell").count()) === 9);
    expect(await mover(cards)).not.toBe(firstMover);
    for (const card of cards) {
      expect((await card.record()).events.filter((e) => e.event === "game_started" && e.rematch === true)).toHaveLength(1);
    }

    // Back to the menu on both, then rock-paper-scissors through commit and reveal: rock beats scissors twice.
    for (const card of cards) {
      await card.page.click('.icon-btn[title="Back to games"]');
      await card.runFor(50);
    }
    await bothPick(cards, 0, "rps");
    for (let round = 0; round < 2; round++) {
      for (const [card, pick] of [
        [ada, 0],
        [bo, 2],
      ] as const) {
        await until(card, "a throw", async () => (await card.page.locator(".throw:not([disabled])").count()) === 3);
        await card.page.locator(".throw").nth(pick).click();
      }
      await until(ada, "the round's score", async () => (await ada.page.textContent(".rps-score")) === `You ${round + 1} – 0 Them`);
    }
    await runBoth(cards, 1400);
    expect(await results(cards)).toEqual(["You won", "You lost"]);

    // A rematch, then Bo closes the card mid-game.
    await Promise.all(cards.map((card) => card.page.click(".row .btn.primary")));
    for (const card of cards) await until(card, "the rematch throws", async () => (await card.page.locator(".throw").count()) === 3);
    await bo.page.click('.icon-btn[title="Close"]');
    await until(ada, "the forfeit", async () => (await ada.page.locator(".result").count()) > 0);
    expect(await resultText(ada)).toBe("They left");
    expect(await ada.page.locator(".confetti").count()).toBe(0);
    expect(await ada.page.$$eval(".row .btn", (buttons) => buttons.map((b) => b.textContent))).toEqual(["New game", "Change game"]);
    await ada.screenshot("people-they-left");
    expect((await bo.record()).events.at(-1)).toEqual({ event: "game_abandoned", game: "rps" });
  });
});
