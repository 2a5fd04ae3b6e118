import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BlackjackGame, type BlackjackMove, type BlackjackState } from "./blackjack";
import { BotRemote } from "./bot-remote";
import { Match } from "./match";
import { RpsBot, RpsGame, type RpsState, type Throw } from "./rps";
import { deepFreeze, ScriptedRemote } from "./test-support";
import { TicTacToeGame, type TicTacToeState } from "./tictactoe";
import type { Game, MatchOptions } from "./types";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A match whose every state is deep-frozen, so any in-place change throws. */
function start<S, M>(game: Game<S, M>, opts: MatchOptions<S, M> = {}) {
  const remote = new ScriptedRemote<S, M>();
  const changes: S[] = [];
  const match = new Match(game, remote, () => changes.push(deepFreeze(match.state)), { seed: 1, ...opts });
  deepFreeze(match.state);
  return { match, remote, changes };
}

const tictactoe = (opts: MatchOptions<TicTacToeState, number> = {}) => start(TicTacToeGame, { moveMs: 10000, ...opts });

/** Seed 1 deals seat 0 queen and 6, seat 1 jack and jack, the dealer 5 over 6. */
const blackjack = (opts: MatchOptions<BlackjackState, BlackjackMove> = {}) =>
  start(BlackjackGame, { moveMs: 10000, timeoutMove: (): BlackjackMove => "stand", ...opts });

describe("Match construction", () => {
  it("starts nothing until resume", () => {
    const { match, remote } = tictactoe({ mySeat: 1 });
    expect(vi.getTimerCount()).toBe(0);
    expect(remote.calls).toEqual([]);
    expect([match.state, match.prev, match.lastMove, match.lastMoveBy, match.forfeited]).toEqual([
      TicTacToeGame.newState(0),
      match.state,
      null,
      null,
      null,
    ]);
    match.resume();
    expect(remote.calls).toEqual(["resume", "yourTurn"]);
  });

  it("seeds from the clock modulo 2147483647 when no seed is given", () => {
    vi.setSystemTime(2147483647 * 800 + 1);
    const match = new Match(BlackjackGame, new ScriptedRemote(), () => {});
    expect(match.state).toEqual(BlackjackGame.newState(1));
  });
});

describe("the user's move timer", () => {
  it("carries used time across a pause: 10000 ms paused at 4000 fires 6000 ms after resume", () => {
    vi.spyOn(Math, "random").mockReturnValue(0);
    const { match, remote } = tictactoe();
    match.resume();
    vi.advanceTimersByTime(4000);
    match.pause();
    expect(match.carried).toBe(4000);
    vi.advanceTimersByTime(60000);
    expect(remote.sent).toEqual([]);
    match.resume();
    expect(match.elapsedMs).toBe(4000);
    vi.advanceTimersByTime(1000);
    expect(match.elapsedMs).toBe(5000);
    vi.advanceTimersByTime(4999);
    expect(remote.sent).toEqual([]);
    vi.advanceTimersByTime(1);
    // A random legal move is made for the user, never a forfeit.
    expect(remote.sent).toEqual([0]);
    expect([match.lastMove, match.lastMoveBy, match.forfeited, match.carried]).toEqual([0, 0, null, 0]);
  });

  it("gives the full time back on a resume that follows no pause", () => {
    const { match, remote } = tictactoe();
    match.resume();
    vi.advanceTimersByTime(7000);
    match.resume();
    vi.advanceTimersByTime(9999);
    expect(remote.sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(remote.sent).toHaveLength(1);
  });

  it.each([
    ["it is not the user's turn", () => tictactoe({ mySeat: 1 })],
    ["the game has no move timer", () => tictactoe({ moveMs: undefined })],
  ])("leaves carried at 0 when paused while %s", (_name, make) => {
    const { match } = make();
    match.resume();
    vi.advanceTimersByTime(3000);
    match.pause();
    expect(match.carried).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("resets carried when the opponent moves, so the user's next turn gets the full time", () => {
    // In seat 1 of rock-paper-scissors the opponent's throw can land during the user's turn.
    const { match, remote } = start(RpsGame, { mySeat: 1, moveMs: 5000 });
    match.resume();
    vi.advanceTimersByTime(2000);
    match.pause();
    expect(match.carried).toBe(2000);
    remote.move("rock");
    expect(match.carried).toBe(0);
    match.resume();
    vi.advanceTimersByTime(4999);
    expect(remote.sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(remote.sent).toHaveLength(1);
  });

  it("keeps carried when an opponent's move out of turn is dropped", () => {
    const { match, remote } = tictactoe();
    match.resume();
    vi.advanceTimersByTime(3000);
    match.pause();
    remote.move(4);
    expect([match.carried, match.state]).toEqual([3000, TicTacToeGame.newState(0)]);
  });

  it("gives a second turn in a row the full time (a blackjack hit)", () => {
    // Seed 2 deals seat 0 a 7 and a 3; the hit draws a 10.
    const { match, remote } = blackjack({ seed: 2 });
    match.resume();
    vi.advanceTimersByTime(9000);
    match.play("hit");
    expect(match.humanToMove).toBe(true);
    vi.advanceTimersByTime(9999);
    expect(remote.sent).toEqual(["hit"]);
    vi.advanceTimersByTime(1);
    // The timeoutMove option plays "stand" for the user.
    expect(remote.sent).toEqual(["hit", "stand"]);
    expect(match.state.stood[0]).toBe(true);
  });

  it("is not running after a forfeit, close or release", () => {
    for (const end of ["forfeit", "close", "release"] as const) {
      const { match } = tictactoe();
      match.resume();
      if (end === "forfeit") match.forfeit(1);
      else match[end]();
      expect(vi.getTimerCount()).toBe(0);
    }
  });
});

describe("moves", () => {
  it("applies the user's move, tells the remote and hands over the turn", () => {
    const { match, remote, changes } = tictactoe();
    match.resume();
    match.play(4);
    expect(remote.calls).toEqual(["resume", "sendMove", "yourTurn"]);
    expect(remote.turns).toEqual([match.state]);
    expect([match.lastMove, match.lastMoveBy, match.humanToMove]).toEqual([4, 0, false]);
    expect(match.prev).toEqual(TicTacToeGame.newState(0));
    expect(changes).toEqual([match.state]);
  });

  it("ignores the user's move out of turn and raises on an illegal one before sending it", () => {
    const { match, remote } = tictactoe({ mySeat: 1 });
    match.resume();
    match.play(0);
    remote.move(4);
    expect(() => match.play(4)).toThrow("illegal move 4");
    expect(remote.sent).toEqual([]);
    expect(match.humanToMove).toBe(true);
  });

  it("drops an opponent's move out of turn without a forfeit", () => {
    const { match, remote, changes } = tictactoe();
    match.resume();
    remote.move(4);
    expect([match.state, match.forfeited, changes]).toEqual([TicTacToeGame.newState(0), null, []]);
  });

  it.each([
    ["an occupied cell", 4],
    ["a cell off the board", 11],
    ["a value of the wrong kind", { cell: 1 }],
    ["nothing at all", null],
  ])("turns an opponent's illegal move (%s) into their forfeit", (_name, bad) => {
    const { match, remote, changes } = tictactoe();
    match.resume();
    match.play(4);
    remote.move(bad as number);
    expect(match.outcome).toEqual({ winner: 0 });
    expect([match.forfeited, match.forfeitReason, match.opponentLeft, match.personal]).toEqual([1, "left", true, "won"]);
    expect(changes).toHaveLength(2);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("forfeits and the end", () => {
  it.each([
    ["gone", "left", true, null],
    ["flag", "timeout", false, "them"],
  ] as const)("makes the opponent forfeit when they report %s", (report, reason, left, timedOut) => {
    const { match, remote } = tictactoe();
    match.resume();
    remote[report]();
    expect([match.forfeited, match.forfeitReason, match.opponentLeft, match.timedOut]).toEqual([1, reason, left, timedOut]);
    expect(match.personal).toBe("won");
  });

  it("flags the user: tells the remote and loses on time", () => {
    const { match, remote } = tictactoe();
    match.resume();
    match.flag();
    expect(remote.calls).toContain("sendFlag");
    expect([match.outcome, match.timedOut, match.personal, match.humanToMove]).toEqual([{ winner: 1 }, "me", "lost", false]);
  });

  it("changes nothing after an outcome reached by play", () => {
    const { match, remote, changes } = tictactoe();
    match.resume();
    for (const [mine, theirs] of [
      [0, 3],
      [1, 4],
    ]) {
      match.play(mine);
      remote.move(theirs);
    }
    match.play(2);
    expect(match.outcome).toEqual({ winner: 0 });
    const seen = changes.length;
    remote.gone();
    remote.flag();
    remote.move(5);
    match.flag();
    match.forfeit(0);
    match.play(5);
    expect(changes).toHaveLength(seen);
    expect(remote.calls).not.toContain("sendFlag");
    expect([match.forfeited, match.timedOut, match.opponentLeft, match.personal]).toEqual([null, null, false, "won"]);
  });

  it("reads blackjack's result against the dealer, not the drawn outcome", () => {
    const { match, remote } = blackjack();
    match.resume();
    match.play("stand");
    remote.move("stand");
    expect([match.outcome, match.personal, match.forfeited]).toEqual([{ winner: "draw" }, "lost", null]);
  });

  it("reads a forfeit of seat 0 as winner 1, also in blackjack", () => {
    const { match } = blackjack({ mySeat: 1 });
    match.forfeit(0);
    expect([match.outcome, match.personal, match.opponentLeft]).toEqual([{ winner: 1 }, "won", true]);
  });

  it("pauses the remote on close and release, and tells it which", () => {
    const closed = tictactoe();
    closed.match.close();
    const released = tictactoe();
    released.match.release();
    expect([closed.remote.calls, released.remote.calls]).toEqual([
      ["pause", "close"],
      ["pause", "release"],
    ]);
  });
});

describe("rock-paper-scissors", () => {
  it("holds the user's throw in seat 1 and applies seat 0's first when it arrives", () => {
    const { match, remote, changes } = start(RpsGame, { mySeat: 1, moveMs: 5000 });
    match.resume();
    match.play("rock");
    expect([match.humanToMove, match.committed, match.pending]).toEqual([false, true, "rock"]);
    expect(match.state).toEqual(RpsGame.newState(0));
    expect(changes).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
    remote.move("scissors");
    // One change per applied throw: seat 0's, then the held one.
    expect(changes.slice(1)).toEqual([
      { picks: ["scissors", null], wins: [0, 0], round: 1 },
      { picks: [null, null], wins: [0, 1], round: 2 },
    ]);
    expect([match.pending, match.committed, match.humanToMove, match.lastMoveBy]).toEqual([null, false, true, 1]);
  });

  it("drops a second throw for seat 0 in the same round", () => {
    const { match, remote } = start(RpsGame, { mySeat: 1 });
    match.resume();
    remote.move("rock");
    remote.move("paper");
    expect(match.state.picks).toEqual(["rock", null]);
    match.play("paper");
    expect(match.state).toEqual({ picks: [null, null], wins: [0, 1], round: 2 });
  });

  it("hands the bot its turn only after the user's throw in seat 0", () => {
    const bot = { chooseMove: vi.fn((): Throw => "paper"), thinkDelayMs: () => 800 };
    const changes: RpsState[] = [];
    const match = new Match(RpsGame, new BotRemote(bot), () => changes.push(match.state), { moveMs: 5000, seed: 3 });
    match.resume();
    vi.advanceTimersByTime(4000);
    expect(bot.chooseMove).not.toHaveBeenCalled();
    match.play("rock");
    expect(match.state.picks).toEqual(["rock", null]);
    vi.advanceTimersByTime(800);
    expect(bot.chooseMove).toHaveBeenCalledWith({ picks: ["rock", null], wins: [0, 0], round: 1 });
    expect(match.state).toEqual({ picks: [null, null], wins: [0, 1], round: 2 });
    expect(match.humanToMove).toBe(true);
  });

  it("plays a whole match against RpsBot to an outcome", () => {
    const match = new Match(RpsGame, new BotRemote(RpsBot), () => {}, { moveMs: 5000, seed: 9 });
    match.resume();
    for (let i = 0; i < 200 && !match.outcome; i++) vi.advanceTimersByTime(1000);
    expect(match.outcome).not.toBeNull();
    expect(match.state.wins).toContain(2);
  });
});
