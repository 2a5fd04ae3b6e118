// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TicTacToeGame } from "../../games/tictactoe";
import { moveTimerBar } from "./timer";
import { drawnMatch } from "./test-support";

const noBoard = () => {};

describe("moveTimerBar", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("starts the drain as far in as the turn has run, also across a pause", () => {
    const { match } = drawnMatch(TicTacToeGame, noBoard, { moveMs: 10_000 });
    vi.advanceTimersByTime(4_000);
    match.pause();
    vi.advanceTimersByTime(60_000);
    match.resume();
    vi.advanceTimersByTime(1_500);

    const bar = moveTimerBar(match).querySelector<HTMLElement>(".mtimer-bar")!;
    expect(bar.style.getPropertyValue("animation-duration")).toBe("10000ms");
    expect(bar.style.getPropertyValue("animation-delay")).toBe("-5500ms");
    // Important, so reduced motion cannot shorten a bar that tells real time.
    expect(bar.style.getPropertyPriority("animation-delay")).toBe("important");
  });

  it.each([
    { name: "without a move timer", moveMs: undefined, mine: true },
    { name: "in the opponent's turn", moveMs: 10_000, mine: false },
  ])("is an empty track $name", ({ moveMs, mine }) => {
    const { match, remote } = drawnMatch(TicTacToeGame, noBoard, { moveMs });
    if (!mine) match.play(4);
    expect(remote.sent.length).toBe(mine ? 0 : 1);
    const track = moveTimerBar(match);
    expect(track.className).toBe("mtimer");
    expect(track.children).toHaveLength(0);
  });
});
