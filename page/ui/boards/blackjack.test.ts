// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { BlackjackGame, type BlackjackState } from "../../games/blackjack";
import type { Seat } from "../../games/types";
import { blackjackBoard } from "./blackjack";
import { dealerLine } from "./dealer-line";
import { drawnMatch, one, texts } from "./test-support";

// Seed 1 deals: seat 0 Q 6 (16), seat 1 J J (20), dealer 5 over a hidden 6; then 12, 3, 7, 4.
const seededMatch = (mySeat: Seat = 0) => drawnMatch(BlackjackGame, blackjackBoard(), { mySeat, seed: 1, moveMs: 10_000 });

/** Each hand's cards as face text, "#" for a back, and the deal delay of the ones that deal in. */
function hands(body: HTMLElement) {
  return [...body.querySelectorAll(".hand")].map((hand) =>
    [...hand.querySelectorAll<HTMLElement>(".bj-card")].map((card) => {
      const shown = card.classList.contains("back") ? "#" : card.textContent;
      return card.classList.contains("deal") ? `${shown}@${card.style.getPropertyValue("animation-delay")}` : shown;
    }),
  );
}

const button = (body: HTMLElement, name: string) =>
  [...body.querySelectorAll<HTMLButtonElement>(".row button")].find((b) => b.textContent === name)!;

describe("blackjackBoard", () => {
  it("deals every face-up card at the first drawing, 90 ms apart within a hand, all hands at once", () => {
    const { body } = seededMatch();
    expect(texts(body, ".bj-label")).toEqual(["Dealer 5 + ?", "Them 20", "You 16"]);
    expect(hands(body)).toEqual([
      ["5@0ms", "#"],
      ["J@0ms", "J@90ms"],
      ["Q@0ms", "6@90ms"],
    ]);
    expect(texts(body, ".status")).toEqual(["Both of you play against the dealer", "Hit or stand"]);
    expect(body.querySelector(".hand .back")?.getAttribute("style") ?? "").toBe("");
  });

  it("deals only new cards: the user's hit, then the dealer's draws while the hole card turns in place", () => {
    const { body, remote } = seededMatch();
    button(body, "Hit").click();

    expect(remote.sent).toEqual(["hit"]);
    expect(hands(body)).toEqual([
      ["5", "#"],
      ["J", "J"],
      ["Q", "6", "Q@0ms"],
    ]);
    expect(texts(body, ".bj-label")).toEqual(["Dealer 5 + ?", "Them 20", "You Bust"]);
    expect(texts(body, ".status")[1]).toBe("Their turn…");
    expect(button(body, "Hit").disabled && button(body, "Stand").disabled).toBe(true);

    remote.move("stand");

    expect(hands(body)).toEqual([
      ["5", "6", "3@0ms", "7@90ms"],
      ["J", "J"],
      ["Q", "6", "Q"],
    ]);
    expect(texts(body, ".bj-label")[0]).toBe("Dealer 21");
    expect(texts(body, ".status")[1]).toBe("You lost to the dealer · They lost to the dealer");
    expect(body.querySelector(".mtimer-bar")).toBeNull();
  });

  it("in seat 1 shows the user's own hand under You", () => {
    const { body } = seededMatch(1);
    expect(texts(body, ".bj-label")).toEqual(["Dealer 5 + ?", "Them 16", "You 20"]);
    expect(texts(body, ".status")[1]).toBe("Their turn…");
  });

  it("labels a dealer showing an ace as 11 + ?", () => {
    const { body, match } = seededMatch();
    match.state = { ...match.state, dealer: [1, 5] };
    match.onChange();
    expect(texts(body, ".bj-label")[0]).toBe("Dealer 11 + ?");
    expect(one(body, ".bj-label b").textContent).toBe(" 11 + ?");
  });

  it("plays stand from the primary button", () => {
    const { body, remote } = seededMatch();
    expect(button(body, "Stand").className).toBe("btn primary");
    button(body, "Stand").click();
    expect(remote.sent).toEqual(["stand"]);
  });
});

describe("dealerLine", () => {
  // Seat 0 beats the dealer's 18 with 19; seat 1 pushes with 18.
  const finished: BlackjackState = {
    deck: [],
    pos: 8,
    hands: [
      [10, 9],
      [10, 8],
    ],
    dealer: [10, 8],
    stood: [true, true],
    dealerDone: true,
  };

  it.each([
    { seat: 0, parts: ["You beat the dealer", " · ", "They pushed with the dealer"], classes: ["dl won", "dl-sep", "dl drew"] },
    { seat: 1, parts: ["You pushed with the dealer", " · ", "They beat the dealer"], classes: ["dl drew", "dl-sep", "dl won"] },
  ] as const)("reads both results from seat $seat's side", ({ seat, parts, classes }) => {
    const spans = dealerLine(finished, seat);
    expect(spans.map((span) => span.textContent)).toEqual(parts);
    expect(spans.map((span) => span.className)).toEqual(classes);
  });
});
