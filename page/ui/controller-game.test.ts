// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Match } from "../games/match";
import { ScriptedRemote } from "../games/test-support";
import { TicTacToeGame } from "../games/tictactoe";
import type { GameId } from "../games/types";
import { renderTicTacToe } from "./boards";
import type { FoundPerson, PeopleHost, PeopleSide } from "./extensions";
import { matchSetups } from "./match-setup";
import { gameList, type AnyMatch, type PlayingPhase, type SearchingPhase } from "./phase";
import { controllerHarness, type Harness } from "./testing/controller-harness";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function playing(h: Harness): PlayingPhase {
  if (h.ctl.phase.t !== "playing") throw new Error(`phase is ${h.ctl.phase.t}, not playing`);
  return h.ctl.phase;
}

/** Picks a game from the menu; with no person finder the search settles with a bot at once. */
async function playBot(h: Harness, game: GameId): Promise<PlayingPhase> {
  await h.ctl.playNow();
  h.click(
    ".tile",
    gameList.findIndex((entry) => entry.id === game),
  );
  await vi.advanceTimersByTimeAsync(0);
  return playing(h);
}

/** Games against people whose finder never finds anyone, so searches last their whole plan. */
function nobodyFound(): PeopleSide {
  return {
    finders: () => ({ net: () => new Promise<null>(() => undefined) }),
    playingPhase: vi.fn(),
    requestRematch: vi.fn(),
    clockExpired: vi.fn(),
    personGone: () => false,
    hangUp: vi.fn(),
    stopGrace: vi.fn(),
  };
}

const filledCells = (h: Harness) => h.text(".ttt-cell").filter((mark) => mark !== "").length;

describe("starting a game", () => {
  it("searches with a filling bar, then plays a named bot", async () => {
    const h = controllerHarness({ people: nobodyFound });
    await h.ctl.playNow();
    h.click(".tile", 2);

    const search = h.ctl.phase as SearchingPhase;
    expect(search.t).toBe("searching");
    expect(search.plan.total).toBeGreaterThanOrEqual(350);
    expect(search.plan.total).toBeLessThanOrEqual(500);
    expect(h.text(".header .title")).toEqual(["Tic-tac-toe"]);
    expect(h.text(".search .lead")).toEqual(["Searching for a builder nearby…"]);
    expect(h.card.querySelector(".search .dot")).not.toBeNull();
    expect([...h.card.querySelectorAll(".header .icon-btn")].map((b) => b.getAttribute("title"))).toEqual(["Back to games", "Close"]);
    expect(h.card.querySelector(".header .icon-btn.back")!.textContent).toBe("‹");

    await vi.advanceTimersByTimeAsync(20);
    const fill = h.card.querySelector<HTMLElement>(".fill")!;
    expect(fill.style.transition).toBe(`width ${Math.round(search.plan.total)}ms cubic-bezier(.3,.7,.3,1)`);
    expect(fill.style.width).toBe("100%");

    await vi.advanceTimersByTimeAsync(search.plan.total);
    const game = playing(h);
    expect(h.text(".header .title")).toEqual([`vs ${game.opp}`]);
    expect(game.opp).toMatch(/^\p{Lu}/u);
    expect(h.card.querySelector(".body")!.classList).toContain("game-tictactoe");
    expect(h.card.querySelectorAll(".ttt-cell")).toHaveLength(9);

    const [started, resolved] = h.events();
    expect(started).toEqual({ event: "game_started", game: "tictactoe" });
    expect(resolved).toMatchObject({ event: "match_resolved", game: "tictactoe", opponent: "bot", via: "bot" });
    expect(Math.abs((resolved.ms as number) - search.plan.total)).toBeLessThanOrEqual(1);
  });

  it.each([
    ["tictactoe", 10_000, undefined],
    ["rps", 5_000, undefined],
    ["blackjack", 10_000, undefined],
    ["chess", null, [180_000, 180_000]],
  ] as const)("sets %s up with the user in seat 0, a move timer of %s and the clock %j", async (id, moveMs, clockMs) => {
    const h = controllerHarness();
    const game = await playBot(h, id);
    expect(game.match.game.id).toBe(id);
    expect(game.match.mySeat).toBe(0);
    expect(game.match.moveMs).toBe(moveMs);
    expect(game.clock?.ms).toEqual(clockMs);
    expect(h.card.querySelector(".body")!.classList.contains(`game-${id}`)).toBe(true);
  });

  it("lets a blackjack move timer stand for the user", async () => {
    expect(matchSetups.blackjack.options.timeoutMove!({} as never)).toBe("stand");
  });

  it("devStart opens the popup and searches for a known game, and ignores anything else", async () => {
    const h = controllerHarness();
    await h.ctl.devStart("go");
    expect(h.windowCalls()).toEqual([]);
    await h.ctl.devStart("chess").catch(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.windowCalls()).toEqual(["show_popup"]);
    expect(h.ctl.phase).toMatchObject({ t: "playing", game: "chess" });
    expect(h.eventNames()).toEqual(["game_started", "match_resolved"]);
  });
});

describe("the search result check", () => {
  it("takes an old search's result when the same game was chosen again", async () => {
    // The first plan is the shortest possible, every later draw near the top of its range.
    let draws = 0;
    const random = () => (draws++ === 0 ? 0 : 0.9 + ((draws * 0.618) % 1) * 0.099);
    const h = controllerHarness({ people: nobodyFound, random });
    await h.ctl.playNow();
    h.click(".tile", 2);
    const first = h.ctl.phase as SearchingPhase;
    h.click(".icon-btn.back");
    h.click(".tile", 2);
    const second = h.ctl.phase as SearchingPhase;
    expect(second.plan.total).toBeGreaterThan(first.plan.total);

    await vi.advanceTimersByTimeAsync(first.plan.total + 1);
    expect(h.ctl.phase.t).toBe("playing");
    const opponent = playing(h).opp;
    await vi.advanceTimersByTimeAsync(second.plan.total);
    expect(playing(h).opp).toBe(opponent);
    expect(h.eventNames()).toEqual(["game_started", "game_started", "match_resolved"]);
  });

  it("drops an old search's result once another game is chosen", async () => {
    const h = controllerHarness({ people: nobodyFound });
    await h.ctl.playNow();
    h.click(".tile", 2);
    h.click(".icon-btn.back");
    expect(h.text(".menu .tile")).toHaveLength(4);
    h.click(".tile", 1);
    await vi.advanceTimersByTimeAsync(600);
    expect(playing(h).game).toBe("chess");
    expect(h.events().filter((e) => e.event === "match_resolved")).toEqual([expect.objectContaining({ game: "chess" })]);
  });

  it("closes the link to a person found by a search the user has left", async () => {
    let yieldPerson!: (person: FoundPerson) => void;
    let cancelSignal!: AbortSignal;
    const people: PeopleSide = {
      finders: (cancel) => {
        cancelSignal = cancel;
        return { net: () => new Promise((resolve) => (yieldPerson = resolve)) };
      },
      playingPhase: vi.fn(),
      requestRematch: vi.fn(),
      clockExpired: vi.fn(),
      personGone: () => false,
      hangUp: vi.fn(),
      stopGrace: vi.fn(),
    };
    const h = controllerHarness({ people: () => people });
    await h.ctl.playNow();
    h.click(".tile", 0);
    await vi.advanceTimersByTimeAsync(100);
    h.click(".icon-btn.back");
    expect(cancelSignal.aborted).toBe(true);

    const link = { close: vi.fn() };
    yieldPerson({ id: "peer-1", link, via: "lan" } as never);
    await vi.advanceTimersByTimeAsync(0);
    expect(link.close).toHaveBeenCalledOnce();
    expect(people.playingPhase).not.toHaveBeenCalled();
    expect(h.eventNames()).toEqual(["game_started"]);
  });
});

describe("pausing a bot game", () => {
  it("stops the user's move timer while idle and keeps the time already used", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.99);
    const h = controllerHarness();
    const game = await playBot(h, "tictactoe");
    await vi.advanceTimersByTimeAsync(4000);
    void h.ctl.agentIdle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(filledCells(h)).toBe(0);
    expect(h.windowCalls()).toEqual(["show_popup", "hide_popup"]);
    expect(h.eventNames()).not.toContain("offer_dismissed");

    await h.ctl.agentBusy();
    expect(h.events().at(-1)).toEqual({ event: "game_resumed", game: "tictactoe" });
    expect(h.ctl.phase).toBe(game);
    await vi.advanceTimersByTimeAsync(5999);
    expect(filledCells(h)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(filledCells(h)).toBe(1);
  });

  it("holds the bot's pending answer until the agents are busy again", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.99);
    const h = controllerHarness();
    await playBot(h, "tictactoe");
    h.click(".ttt-cell", 4);
    await vi.advanceTimersByTimeAsync(1000);
    void h.ctl.agentIdle();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(filledCells(h)).toBe(1);

    await h.ctl.agentBusy();
    // A fresh think delay: 600 + 0.99 × 1600 ms.
    await vi.advanceTimersByTimeAsync(2183);
    expect(filledCells(h)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(filledCells(h)).toBe(2);
  });

  it("stops the chess clock while idle and counts no time from before the resume", async () => {
    const h = controllerHarness();
    const game = await playBot(h, "chess");
    await vi.advanceTimersByTimeAsync(1000);
    expect(game.clock!.ms).toEqual([179_000, 180_000]);
    expect(h.text(".clock-time")).toEqual(["3:00", "2:59"]);

    await vi.advanceTimersByTimeAsync(100);
    void h.ctl.agentIdle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(game.clock!.ms).toEqual([179_000, 180_000]);

    await h.ctl.agentBusy();
    await vi.advanceTimersByTimeAsync(250);
    expect(game.clock!.ms).toEqual([178_750, 180_000]);
  });

  it("playNow brings back a paused game where it was", async () => {
    const h = controllerHarness();
    const game = await playBot(h, "chess");
    void h.ctl.agentIdle();
    await vi.advanceTimersByTimeAsync(10_000);
    await h.ctl.playNow();
    expect(h.ctl.phase).toBe(game);
    await vi.advanceTimersByTimeAsync(500);
    expect(game.clock!.ms[0]).toBe(179_500);
  });
});

describe("the chess clock running out", () => {
  it("ends the game at once when it is the bot's clock", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.99);
    const h = controllerHarness();
    const game = await playBot(h, "chess");
    game.match.play({ from: "e2", to: "e4" });
    game.clock!.ms[1] = 400;
    await vi.advanceTimersByTimeAsync(500);
    expect(game.match.timedOut).toBe("them");
    expect(h.events().at(-1)).toMatchObject({ event: "game_finished", game: "chess", result: "won" });

    await vi.advanceTimersByTimeAsync(1400);
    expect(h.text(".result")).toEqual(["You won on time"]);
    expect(h.card.querySelector(".result")!.classList.contains("won")).toBe(true);
  });

  it("flags the user and reads as a loss on time when it is the user's clock", async () => {
    const h = controllerHarness();
    const game = await playBot(h, "chess");
    game.clock!.ms[0] = 400;
    await vi.advanceTimersByTimeAsync(500);
    expect(game.clock!.ms[0]).toBe(0);
    expect(game.match.timedOut).toBe("me");
    expect(h.events().at(-1)).toMatchObject({ event: "game_finished", game: "chess", result: "lost" });
    // An agent busy again before the result shows does not restart the finished clock.
    const timers = vi.getTimerCount();
    await h.ctl.agentBusy();
    await vi.advanceTimersByTimeAsync(20);
    expect(vi.getTimerCount()).toBe(timers);
    await vi.advanceTimersByTimeAsync(1380);
    expect(h.text(".result")).toEqual(["You lost on time"]);
    expect(h.card.querySelector(".result")!.classList.contains("lost")).toBe(true);
    expect(h.card.querySelector(".confetti")).toBeNull();
  });
});

describe("the result", () => {
  it("shows the final board for 1400 ms, then the win with confetti and a rematch against the same bot", async () => {
    // The bot always throws rock after 570 ms.
    vi.spyOn(Math, "random").mockReturnValue(0.1);
    const h = controllerHarness();
    const game = await playBot(h, "rps");
    for (let round = 0; round < 2; round++) {
      h.click(".throw", 1);
      await vi.advanceTimersByTimeAsync(570);
    }
    expect(h.events().at(-1)).toEqual({ event: "game_finished", game: "rps", result: "won", secs: 1 });
    await vi.advanceTimersByTimeAsync(1399);
    expect(h.card.querySelector(".game-rps")).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.text(".result")).toEqual(["You won"]);
    expect(h.card.querySelector(".confetti")).not.toBeNull();
    expect(h.text(".header .title")).toEqual([`vs ${game.opp}`]);
    const buttons = [...h.card.querySelectorAll<HTMLButtonElement>(".row .btn")];
    expect(buttons.map((b) => [b.textContent, b.classList.contains("primary")])).toEqual([
      ["Rematch", true],
      ["New game", false],
      ["Change game", false],
    ]);

    buttons[0].click();
    await vi.advanceTimersByTimeAsync(0);
    expect(playing(h).opp).toBe(game.opp);
    expect(playing(h)).not.toBe(game);
  });

  it("New game brings a fresh opponent and Change game the menu", async () => {
    const h = controllerHarness();
    const game = await playBot(h, "chess");
    game.match.flag();
    await vi.advanceTimersByTimeAsync(1400);
    h.click(".row .btn", 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(playing(h).opp).not.toBe(game.opp);

    playing(h).match.flag();
    await vi.advanceTimersByTimeAsync(1400);
    h.click(".row .btn", 2);
    expect(h.text(".menu .tile")).toHaveLength(4);
  });

  it("shows both seats against the dealer after blackjack", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    vi.spyOn(matchSetups.blackjack, "options", "get").mockReturnValue({ ...matchSetups.blackjack.options, seed: 1 });
    const h = controllerHarness();
    await playBot(h, "blackjack");
    // Seed 1: the user holds 16, the bot 20, and the dealer draws to 21.
    h.click(".btn.primary");
    await vi.advanceTimersByTimeAsync(1250 + 1400);
    expect(h.text(".result.bj-result span")).toEqual(["You lost to the dealer", " · ", "They lost to the dealer"]);
    expect(h.events().at(-1)).toMatchObject({ event: "game_finished", game: "blackjack", result: "lost" });
  });

  it.each([
    [{ timeout: "me", forfeited: false, result: "lost" }, "You lost on time"],
    [{ timeout: "them", forfeited: true, result: "won" }, "You won on time"],
    [{ forfeited: true, result: "won" }, "They left"],
    [{ forfeited: false, result: "won" }, "You won"],
    [{ forfeited: false, result: "lost" }, "You lost"],
    [{ forfeited: false, result: "drew" }, "Draw"],
  ] as const)("reads %j as %s", async (fields, word) => {
    const { resultWord } = await import("./screens/result");
    expect(resultWord({ t: "over", game: "chess", opp: "Ava", human: false, left: false, waiting: false, ...fields })).toBe(word);
  });
});

describe("leaving a game", () => {
  it("Back abandons the game, stops the bot and shows the menu", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    const h = controllerHarness();
    const game = await playBot(h, "tictactoe");
    h.click(".ttt-cell", 4);
    h.click(".icon-btn.back");
    expect(h.events().at(-1)).toEqual({ event: "game_abandoned", game: "tictactoe" });
    expect(h.text(".menu .tile")).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(5000);
    expect(game.match.state.board.filter((cell: unknown) => cell !== null)).toHaveLength(1);
  });

  it("Close abandons the game and hides the popup; the next offer is the pill", async () => {
    const h = controllerHarness();
    const game = await playBot(h, "chess");
    h.click('.header .icon-btn[title="Close"]');
    await vi.advanceTimersByTimeAsync(160);
    expect(h.events().at(-1)).toEqual({ event: "game_abandoned", game: "chess" });
    expect(h.windowCalls().at(-1)).toBe("hide_popup");
    // Nothing is left running: no clock tick, no move timer, no bot thinking.
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(game.clock!.ms[0]).toBe(180_000);
    await h.ctl.agentBusy();
    expect(h.text(".pill-text")).toEqual(["Play a game while you wait"]);
  });
});

describe("during a game", () => {
  it("a join question is answered no without showing anything, and a notice is not shown", async () => {
    const h = controllerHarness();
    const game = await playBot(h, "chess");
    const shown = h.windowCalls().length;
    await expect(h.ctl.confirmJoin("K7QX2M")).resolves.toBe(false);
    await h.ctl.notice("Joined office K7QX2M");
    await h.ctl.openNearby();
    expect(h.windowCalls()).toHaveLength(shown);
    expect(h.ctl.phase).toBe(game);
  });

  it("the setup card pauses a bot game, which comes back once the card has closed", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.99);
    const h = controllerHarness();
    const game = await playBot(h, "chess");
    await vi.advanceTimersByTimeAsync(1000);
    await h.ctl.showSetup();
    expect(h.ctl.phase.t).toBe("setup");
    expect(h.card.querySelector(".chess")).toBeNull();
    // Neither the clock nor the user's moves go on unseen.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(game.clock!.ms).toEqual([179_000, 180_000]);
    expect(game.match.outcome).toBeNull();
    // A join question or a notice still waits for the game.
    await expect(h.ctl.confirmJoin("K7QX2M")).resolves.toBe(false);
    expect(h.ctl.phase.t).toBe("setup");

    h.click('.header .icon-btn[title="Close"]');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(game.clock!.ms).toEqual([179_000, 180_000]);
    await h.ctl.agentBusy();
    expect(h.ctl.phase).toBe(game);
    expect(h.events().at(-1)).toEqual({ event: "game_resumed", game: "chess" });
    await vi.advanceTimersByTimeAsync(250);
    expect(game.clock!.ms).toEqual([178_750, 180_000]);
  });

  it("a game under the setup card ends when another screen replaces the card", async () => {
    const h = controllerHarness();
    const game = await playBot(h, "tictactoe");
    await h.ctl.showSetup();
    await h.ctl.devStart("rps");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.eventNames()).toContain("game_abandoned");
    expect(playing(h).match).not.toBe(game.match);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(game.match.state.board.filter((cell: unknown) => cell !== null)).toEqual([]);
  });
});

describe("a game against a person", () => {
  function withPerson() {
    const remote = new ScriptedRemote<unknown, number>();
    const people = (ctl: PeopleHost): PeopleSide => ({
      finders: () => ({ net: async () => ({ id: "peer-1", link: { close: vi.fn() }, via: "relay" }) as never }),
      playingPhase: (game) => {
        const match: AnyMatch = new Match(TicTacToeGame, remote as never, () => ctl.onMatchChange(match), { moveMs: 10_000 });
        return { t: "playing", game, opp: "Sam", human: true, startedAt: Date.now(), match, render: renderTicTacToe as never };
      },
      requestRematch: vi.fn(),
      clockExpired: vi.fn(),
      personGone: () => false,
      hangUp: vi.fn(),
      stopGrace: vi.fn(),
    });
    return { remote, people };
  }

  it("goes on with the card open when the agents fall idle", async () => {
    const { people } = withPerson();
    const h = controllerHarness({ people });
    await h.ctl.playNow();
    h.click(".tile", 2);
    await vi.advanceTimersByTimeAsync(0);
    const game = playing(h);
    expect(h.events().at(-1)).toMatchObject({ event: "match_resolved", game: "tictactoe", opponent: "human", via: "relay" });
    await h.ctl.agentIdle();
    expect(h.windowCalls()).toEqual(["show_popup"]);
    expect(game.match.humanTimer).not.toBeNull();
  });

  it("ends when the setup card replaces it, and the person is told", async () => {
    const { remote, people } = withPerson();
    const h = controllerHarness({ people });
    await h.ctl.playNow();
    h.click(".tile", 2);
    await vi.advanceTimersByTimeAsync(0);
    await h.ctl.showSetup();
    expect(h.events().at(-1)).toEqual({ event: "game_abandoned", game: "tictactoe" });
    expect(remote.calls).toContain("close");
    await h.ctl.agentBusy();
    expect(h.text(".pill-text")).toEqual(["Play a game while you wait"]);
  });

  it("reads They left without confetti or a rematch when the person goes", async () => {
    const { remote, people } = withPerson();
    const h = controllerHarness({ people });
    await h.ctl.playNow();
    h.click(".tile", 2);
    await vi.advanceTimersByTimeAsync(0);
    remote.gone();
    await vi.advanceTimersByTimeAsync(1400);
    expect(h.text(".result")).toEqual(["They left"]);
    expect(h.card.querySelector(".confetti")).toBeNull();
    const buttons = [...h.card.querySelectorAll<HTMLButtonElement>(".row .btn")];
    expect(buttons.map((b) => [b.textContent, b.classList.contains("primary")])).toEqual([
      ["New game", true],
      ["Change game", false],
    ]);
  });
});
