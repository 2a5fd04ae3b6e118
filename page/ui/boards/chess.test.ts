// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { ChessGame } from "../../games/chess";
import type { Seat } from "../../games/types";
import { chessBoard, formatClock, type ChessClock } from "./chess";
import { drawnMatch, one, texts } from "./test-support";

function setup(mySeat: Seat = 0, ms: [number, number] = [180_000, 180_000]) {
  const clock: ChessClock = { ms };
  return { clock, ...drawnMatch(ChessGame, chessBoard(clock), { mySeat }) };
}

const squares = (body: HTMLElement) => [...body.querySelectorAll<HTMLButtonElement>(".chess .sq")];
const square = (body: HTMLElement, name: string) => one<HTMLButtonElement>(body, `.sq[data-square="${name}"]`);
const marked = (body: HTMLElement, cls: string) =>
  squares(body)
    .filter((sq) => sq.classList.contains(cls))
    .map((sq) => sq.dataset.square)
    .sort();

describe("chessBoard", () => {
  it.each([
    { mySeat: 0, topLeft: "a8", topRight: "h8", bottomLeft: "a1", bottomRight: "h1" },
    { mySeat: 1, topLeft: "h1", topRight: "a1", bottomLeft: "h8", bottomRight: "a8" },
  ] as const)("seat $mySeat sees $topLeft top left and $bottomLeft bottom left", (c) => {
    const { body } = setup(c.mySeat);
    const all = squares(body);
    expect(all).toHaveLength(64);
    expect([all[0], all[7], all[56], all[63]].map((sq) => sq.dataset.square)).toEqual([c.topLeft, c.topRight, c.bottomLeft, c.bottomRight]);
    expect(all[0].classList.contains("light")).toBe(true);
    expect(all[1].classList.contains("dark")).toBe(true);
    expect(square(body, "a1").classList.contains("dark")).toBe(true);
    expect(one(square(body, "e1"), "span").className).toBe("pw");
    expect(square(body, "e1").textContent).toBe("♔");
    expect(one(square(body, "d8"), "span").className).toBe("pb");
    expect(square(body, "d8").textContent).toBe("♛");
  });

  it("selects the user's piece and shows its targets; another click on a non-target clears it", () => {
    const { body } = setup();
    square(body, "g1").click();
    expect(marked(body, "sel")).toEqual(["g1"]);
    expect(marked(body, "tgt")).toEqual(["f3", "h3"]);

    for (const other of ["e7", "e5"]) {
      square(body, "g1").click();
      square(body, other).click();
      expect(marked(body, "sel")).toEqual([]);
      expect(marked(body, "tgt")).toEqual([]);
    }
  });

  it("a click on a target plays the move, clears the selection and marks the last move", () => {
    const { body, remote } = setup();
    square(body, "e2").click();
    square(body, "e4").click();

    expect(remote.sent).toEqual([{ from: "e2", to: "e4" }]);
    expect(marked(body, "sel")).toEqual([]);
    expect(marked(body, "last")).toEqual(["e2", "e4"]);
    expect(squares(body).every((sq) => sq.disabled)).toBe(true);

    remote.move({ from: "e7", to: "e5" });
    expect(marked(body, "last")).toEqual(["e5", "e7"]);
    expect(squares(body).some((sq) => sq.disabled)).toBe(false);
    expect(marked(body, "sel")).toEqual([]);
  });

  it("promotes a pawn to a queen", () => {
    const { body, match, remote } = setup();
    match.state = "7k/P7/8/8/8/8/8/K7 w - - 0 1";
    match.onChange();
    square(body, "a7").click();
    square(body, "a8").click();
    expect(remote.sent).toEqual([{ from: "a7", to: "a8", promotion: "q" }]);
    expect(square(body, "a8").textContent).toBe("♕");
  });

  it("draws Them above the board and You below, the clock to move active", () => {
    const { body, clock, match, remote } = setup(1, [61_000, 19_500]);
    const board = one(body, ".chess");
    const [them, you] = [board.previousElementSibling!, board.nextElementSibling!];
    expect([them.textContent, you.textContent]).toEqual(["Them1:01", "You0:19"]);
    expect(them.className).toBe("clock active");
    expect(you.className).toBe("clock low");

    remote.move({ from: "f2", to: "f3" });
    expect(texts(body, ".clock.active .clock-label")).toEqual(["You"]);

    clock.ms = [61_000, 20_000];
    square(body, "e7").click();
    square(body, "e5").click();
    remote.move({ from: "g2", to: "g4" });
    square(body, "d8").click();
    square(body, "h4").click();
    expect(match.outcome).toEqual({ winner: 1 });
    expect(texts(body, ".clock.active")).toEqual([]);
    expect(one(body, ".chess").nextElementSibling!.className).toBe("clock");
  });

  it("a redraw for the clock alone keeps the squares, so a press held across it still clicks", () => {
    const { body, clock, match } = setup();
    const e2 = square(body, "e2");
    clock.ms = [179_000, 180_000];
    match.onChange();
    expect(texts(body, ".clock")).toEqual(["Them3:00", "You2:59"]);
    expect(body.contains(e2)).toBe(true);

    e2.click();
    expect(marked(body, "sel")).toEqual(["e2"]);
    // A new selection draws new squares.
    expect(body.contains(e2)).toBe(false);
  });
});

describe("formatClock", () => {
  it.each([
    [180_000, "3:00"],
    [61_000, "1:01"],
    [20_000, "0:20"],
    [19_500, "0:19"],
    [7_500, "0:07"],
    [999, "0:00"],
    [0, "0:00"],
  ])("%i ms reads %s", (ms, text) => {
    expect(formatClock(ms)).toBe(text);
  });
});
