// @vitest-environment happy-dom
// Two cards, each with its own matchmaker, that reach each other over an
// in-memory network: what one user does shows up on the other's card.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GameId, Seat } from "../games/types";
import { Matchmaker } from "../net/matchmaker";
import { MemoryNetwork, Wire, type MemoryTransport } from "../net/testing/memory-network";
import { People } from "./people";
import { gameList, type OverPhase, type PlayingPhase } from "./phase";
import { controllerHarness, type Harness } from "./testing/controller-harness";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

interface Side {
  h: Harness;
  people: People;
  transport: MemoryTransport;
}

/** Delivers on `flush`, or one message at a time on `step`. */
class StepWire extends Wire {
  private readonly steps: (() => void)[] = [];

  override carry(step: () => void): void {
    this.steps.push(step);
  }

  override flush(): void {
    for (let step = this.steps.shift(); step; step = this.steps.shift()) step();
  }

  step(): void {
    this.steps.shift()?.();
  }
}

let wire: StepWire;
let net: MemoryNetwork;

beforeEach(() => {
  wire = new StepWire();
  net = new MemoryNetwork("relay", wire);
});

/** A card with its matchmaker; `seat` is the seat it takes when its own challenge is accepted. */
function side(id: string, name: string, seat: Seat = 0): Side {
  const transport = net.join(id);
  let people!: People;
  const mm = new Matchmaker({
    transports: [transport],
    me: { id, name },
    isAvailable: () => h.ctl.isAvailable(),
    onIncoming: (pairing) => people.incoming(pairing),
    random: () => (seat === 0 ? 0.25 : 0.75),
  });
  const h: Harness = controllerHarness({ people: (card) => (people = new People(card, mm)) });
  return { h, people, transport };
}

/** Ada and Bo, each in the other's roster, both on the full game menu. */
async function twoPlayers(): Promise<[Side, Side]> {
  const ada = side("ada-id", "Ada");
  const bo = side("bo-id", "Bo");
  ada.transport.setPeers([{ id: "bo-id", name: "Bo" }]);
  bo.transport.setPeers([{ id: "ada-id", name: "Ada" }]);
  await ada.h.ctl.playNow();
  await bo.h.ctl.playNow();
  return [ada, bo];
}

/** Delivers everything in flight, and lets what it sets off run, until quiet. */
async function settle(ms = 0): Promise<void> {
  for (let i = 0; i < 5; i++) {
    wire.flush();
    await vi.advanceTimersByTimeAsync(0);
  }
  if (ms > 0) {
    await vi.advanceTimersByTimeAsync(ms);
    await settle();
  }
}

function playing(s: Side): PlayingPhase {
  const phase = s.h.ctl.phase;
  if (phase.t !== "playing") throw new Error(`phase is ${phase.t}, not playing`);
  return phase;
}

function over(s: Side): OverPhase {
  const phase = s.h.ctl.phase;
  if (phase.t !== "over") throw new Error(`phase is ${phase.t}, not over`);
  return phase;
}

function pick(s: Side, game: GameId): void {
  s.h.click(
    ".tile",
    gameList.findIndex((entry) => entry.id === game),
  );
}

/** Ada picks the game; Bo, on the menu, takes her challenge. */
async function paired(game: GameId): Promise<[Side, Side]> {
  const [ada, bo] = await twoPlayers();
  pick(ada, game);
  await settle();
  return [ada, bo];
}

/** Tic-tac-toe by clicks: seat 0 takes the top row while seat 1 plays the middle. */
async function playRowWin(players: Side[]): Promise<void> {
  const first = players.find((p) => playing(p).match.mySeat === 0)!;
  const second = players.find((p) => p !== first)!;
  for (const [who, cell] of [
    [first, 0],
    [second, 3],
    [first, 1],
    [second, 4],
    [first, 2],
  ] as const) {
    who.h.click(".ttt-cell", cell);
    await settle();
  }
}

const buttons = (s: Side) => [...s.h.card.querySelectorAll<HTMLButtonElement>(".row .btn")].map((b) => b.textContent);

describe("meeting a person", () => {
  it("pairs a search with a person on the menu, each named by the other, in opposite seats", async () => {
    const [ada, bo] = await paired("tictactoe");
    expect(playing(ada)).toMatchObject({ human: true, opp: "Bo", game: "tictactoe" });
    expect(playing(bo)).toMatchObject({ human: true, opp: "Ada", game: "tictactoe" });
    expect(playing(ada).match.mySeat).toBe(0);
    expect(playing(bo).match.mySeat).toBe(1);
    expect(ada.h.text(".header .title")).toEqual(["vs Bo"]);
    expect(ada.h.events().at(-1)).toMatchObject({ event: "match_resolved", opponent: "human", via: "relay" });
    expect(bo.h.events()).toEqual([{ event: "match_resolved", game: "tictactoe", opponent: "human", via: "relay", ms: 0, incoming: true }]);

    await playRowWin([ada, bo]);
    await settle(1400);
    expect(ada.h.text(".result")).toEqual(["You won"]);
    expect(bo.h.text(".result")).toEqual(["You lost"]);
    expect(ada.h.card.querySelector(".confetti")).not.toBeNull();
  });

  it("takes no challenge while the card is hidden", async () => {
    const ada = side("ada-id", "Ada");
    const bo = side("bo-id", "Bo");
    ada.transport.setPeers([{ id: "bo-id", name: "Bo" }]);
    await ada.h.ctl.playNow();
    pick(ada, "tictactoe");
    await settle(600);
    expect(playing(ada).human).toBe(false);
    expect(bo.h.ctl.phase.t).toBe("offer");
    expect(bo.h.eventNames()).toEqual([]);
  });

  it("drops a started challenge for a game the card does not offer and closes its link", async () => {
    const ada = side("ada-id", "Ada");
    await ada.h.ctl.playNow();
    const link = net.join("eve-id").connect("ada-id");
    const seen: string[] = [];
    link.onMessage((m) => seen.push(m.t));
    link.send({ t: "challenge", game: "checkers", seed: 7, yourSeat: 1, name: "Eve" });
    await settle();
    link.send({ t: "start" });
    await settle();
    expect(seen).toEqual(["accept"]);
    expect(link.closed).toBe(true);
    expect(ada.h.ctl.phase.t).toBe("offer");
    expect(ada.h.eventNames()).toEqual([]);
  });

  it("lets a challenge that starts during the user's own search replace it", async () => {
    const [ada, bo] = await twoPlayers();
    // Bo searches chess and Ada accepts from the menu; before Bo's "start" arrives she picks tic-tac-toe.
    pick(bo, "chess");
    await vi.advanceTimersByTimeAsync(0);
    wire.step(); // Bo's challenge reaches Ada
    wire.step(); // Ada's accept reaches Bo, who sends "start"
    pick(ada, "tictactoe");
    expect(ada.h.ctl.phase.t).toBe("searching");
    await settle();
    expect(playing(ada)).toMatchObject({ game: "chess", opp: "Bo", human: true });
    expect(playing(bo)).toMatchObject({ game: "chess", opp: "Ada", human: true });
    await settle(600);
    expect(playing(ada).game).toBe("chess");
    expect(ada.h.events().filter((e) => e.event === "match_resolved")).toEqual([
      { event: "match_resolved", game: "chess", opponent: "human", via: "relay", ms: 0, incoming: true },
    ]);
  });
});

describe("a person's game", () => {
  it("goes on with the card up and the clocks running when the agents fall idle", async () => {
    const [ada, bo] = await paired("chess");
    await ada.h.ctl.agentIdle();
    await bo.h.ctl.agentIdle();
    await settle(1000);
    expect(ada.h.windowCalls()).toEqual(["show_popup"]);
    expect(playing(bo).clock!.ms[0]).toBe(179_000);
    expect(playing(ada).clock!.ms[0]).toBe(179_000);
  });

  it.each([
    { case: "their machine never flags them", theirOwnMs: 180_000, endsAfterMs: 500 + 3000, theySee: [], busy: false },
    { case: "an agent turns busy during the grace", theirOwnMs: 180_000, endsAfterMs: 500 + 3000, theySee: [], busy: true },
    { case: "their own flag comes first", theirOwnMs: 500, endsAfterMs: 500, theySee: ["You lost on time"], busy: false },
  ])("forfeits a person whose clock ran out here when $case", async ({ theirOwnMs, endsAfterMs, theySee, busy }) => {
    const [ada, bo] = await paired("chess");
    // Bo is black: white's clock runs first on both machines.
    playing(bo).clock!.ms[0] = 500;
    playing(ada).clock!.ms[0] = theirOwnMs;
    if (busy) {
      await settle(1500);
      await bo.h.ctl.agentBusy();
      await settle(endsAfterMs - 250 - 1500);
    } else {
      await settle(endsAfterMs - 250);
    }
    expect(playing(bo).match.outcome).toBeNull();
    await settle(300);
    expect(playing(bo).match.outcome).toEqual({ winner: 1 });
    await settle(1400);
    expect(bo.h.text(".result")).toEqual(["You won on time"]);
    expect(ada.h.text(".result")).toEqual(theySee);
  });

  it("reads They left, without confetti or Rematch, when the person leaves it", async () => {
    const [ada, bo] = await paired("tictactoe");
    bo.h.click(".icon-btn.back");
    await settle(1400);
    expect(ada.h.text(".result")).toEqual(["They left"]);
    expect(ada.h.card.querySelector(".confetti")).toBeNull();
    expect(buttons(ada)).toEqual(["New game", "Change game"]);
    expect(ada.h.card.querySelector(".row .btn.primary")!.textContent).toBe("New game");
  });
});

describe("rematches", () => {
  it("swap the seats, and so the first move, on every rematch", async () => {
    const [ada, bo] = await paired("tictactoe");
    const seats: Seat[] = [playing(ada).match.mySeat];
    for (let round = 0; round < 2; round++) {
      await playRowWin([ada, bo]);
      await settle(1400);
      ada.h.click(".row .btn", 0);
      expect(over(ada).waiting).toBe(true);
      expect(ada.h.card.querySelector<HTMLButtonElement>(".row .btn")).toMatchObject({ textContent: "Waiting…", disabled: true });
      bo.h.click(".row .btn", 0);
      await settle();
      expect(playing(bo).match.mySeat).not.toBe(playing(ada).match.mySeat);
      seats.push(playing(ada).match.mySeat);
      const first = playing(ada).match.mySeat === 0 ? ada : bo;
      expect(first.h.text(".status")).toEqual(["Your move"]);
    }
    expect(seats).toEqual([0, 1, 0]);
    for (const s of [ada, bo]) {
      expect(s.h.events().filter((e) => e.event === "game_started")).toEqual([
        ...(s === ada ? [{ event: "game_started", game: "tictactoe" }] : []),
        { event: "game_started", game: "tictactoe", rematch: true },
        { event: "game_started", game: "tictactoe", rematch: true },
      ]);
    }
  });

  it("drops Rematch once the person has gone, and New game searches the same game", async () => {
    const [ada, bo] = await paired("tictactoe");
    await playRowWin([ada, bo]);
    await settle(1400);
    bo.h.click(".row .btn", 2); // Change game
    await settle();
    expect(buttons(ada)).toEqual(["New game", "Change game"]);
    expect(over(ada)).toMatchObject({ left: true, forfeited: false });
    expect(ada.h.text(".result")).toEqual(["You won"]);
    ada.h.click(".row .btn", 0);
    expect(ada.h.ctl.phase).toMatchObject({ t: "searching", game: "tictactoe" });
  });

  it.each([
    { case: "the person closes the card", answer: (bo: Side) => bo.h.click('.icon-btn[title="Close"]'), waitMs: 0 },
    { case: "the person never answers", answer: () => undefined, waitMs: 4000 },
  ])("search anew for the same game when a request is out and $case", async ({ answer, waitMs }) => {
    const [ada, bo] = await paired("tictactoe");
    await playRowWin([ada, bo]);
    await settle(1400);
    ada.h.click(".row .btn", 0);
    answer(bo);
    await settle(waitMs - 1);
    expect(ada.h.ctl.phase.t).toBe(waitMs > 0 ? "over" : "searching");
    await settle(1);
    expect(ada.h.ctl.phase).toMatchObject({ t: "searching", game: "tictactoe" });
    if (waitMs > 0) expect(buttons(bo)).toEqual(["New game", "Change game"]);
  });
});
