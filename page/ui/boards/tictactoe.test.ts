// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TicTacToeGame } from "../../games/tictactoe";
import { renderTicTacToe } from "./tictactoe";
import { drawnMatch, one, texts } from "./test-support";

const cells = (body: HTMLElement) => [...body.querySelectorAll<HTMLButtonElement>(".ttt-cell")];

describe("renderTicTacToe", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("draws nine cells row by row and plays the clicked cell", () => {
    const { body, remote } = drawnMatch(TicTacToeGame, renderTicTacToe, { moveMs: 10_000 });
    expect(cells(body)).toHaveLength(9);
    expect(texts(body, ".status")).toEqual(["Your move"]);
    expect(cells(body).every((cell) => !cell.disabled && cell.textContent === "")).toBe(true);

    cells(body)[4].click();

    expect(remote.sent).toEqual([4]);
    expect(cells(body)[4].textContent).toBe("X");
    expect(cells(body)[4].className).toBe("ttt-cell me pop");
    expect(texts(body, ".status")).toEqual(["Their move…"]);
    expect(cells(body).every((cell) => cell.disabled)).toBe(true);
    expect(body.querySelector(".mtimer-bar")).toBeNull();
  });

  it("a redraw in the user's turn pops only the last cell and keeps the timer where time stands", () => {
    const { body, remote, match } = drawnMatch(TicTacToeGame, renderTicTacToe, { moveMs: 10_000 });
    cells(body)[4].click();
    remote.move(0);
    vi.advanceTimersByTime(3_000);
    renderTicTacToe(body, match);

    const drawn = cells(body);
    expect(drawn.filter((cell) => cell.classList.contains("pop")).map((cell) => drawn.indexOf(cell))).toEqual([0]);
    expect(drawn[0].className).toBe("ttt-cell them pop");
    expect(drawn[0].textContent).toBe("O");
    expect(drawn[4].className).toBe("ttt-cell me");
    expect(drawn.map((cell) => cell.disabled)).toEqual([true, false, false, false, true, false, false, false, false]);
    const bar = one(body, ".mtimer .mtimer-bar");
    expect(bar.style.getPropertyValue("animation-duration")).toBe("10000ms");
    expect(bar.style.getPropertyValue("animation-delay")).toBe("-3000ms");
  });

  it("shows a blank status once the game is over", () => {
    const { body, remote } = drawnMatch(TicTacToeGame, renderTicTacToe);
    for (const [mine, theirs] of [
      [0, 3],
      [1, 4],
    ]) {
      cells(body)[mine].click();
      remote.move(theirs);
    }
    cells(body)[2].click();
    expect(texts(body, ".status")).toEqual([" "]);
    expect(cells(body).every((cell) => cell.disabled)).toBe(true);
  });
});
