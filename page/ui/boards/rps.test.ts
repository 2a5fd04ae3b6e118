// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { RpsGame, type Throw } from "../../games/rps";
import type { Seat } from "../../games/types";
import { renderRps } from "./rps";
import { drawnMatch, one, texts } from "./test-support";

function throwButton(body: HTMLElement, pick: Throw): HTMLButtonElement {
  const buttons = [...body.querySelectorAll<HTMLButtonElement>("button.throw")];
  const found = buttons.find((b) => b.querySelector(".name")?.textContent === pick);
  if (!found) throw new Error(`no ${pick} button`);
  return found;
}

function view(body: HTMLElement) {
  return {
    score: one(body, ".rps-score").textContent,
    reveal: one(body, ".rps-reveal").textContent,
    status: one(body, ".status").textContent,
  };
}

/** Plays whole rounds: seat 0's throw first, whoever the user is. */
function playRounds(mySeat: Seat, rounds: [Throw, Throw][]) {
  const setup = drawnMatch(RpsGame, renderRps, { mySeat, moveMs: 5_000 });
  for (const [seat0, seat1] of rounds) {
    if (mySeat === 0) {
      throwButton(setup.body, seat0).click();
      setup.remote.move(seat1);
    } else {
      setup.remote.move(seat0);
      throwButton(setup.body, seat1).click();
    }
  }
  return setup;
}

describe("renderRps", () => {
  it("starts with a blank reveal, the first prompt and three live throws", () => {
    const { body } = playRounds(0, []);
    expect(view(body)).toEqual({ score: "You 0 – 0 Them", reveal: " ", status: "Pick your throw" });
    expect(texts(body, "button.throw .emoji")).toEqual(["✊", "✋", "✌️"]);
    expect(texts(body, "button.throw .name")).toEqual(["rock", "paper", "scissors"]);
    expect([...body.querySelectorAll<HTMLButtonElement>("button.throw")].some((b) => b.disabled)).toBe(false);
    expect(one(body, ".rps-reveal").classList.contains("pop")).toBe(true);
    expect(texts(body, ".foot")).toEqual(["First to 2"]);
    expect(body.querySelector(".mtimer-bar")).not.toBeNull();
  });

  it("after a won round shows both throws, then blanks them once the user throws again", () => {
    const { body } = playRounds(0, [["rock", "scissors"]]);
    expect(view(body)).toEqual({
      score: "You 1 – 0 Them",
      reveal: "✊  ✌️",
      status: "You take the round · Pick your next throw",
    });

    throwButton(body, "paper").click();

    expect(view(body)).toEqual({ score: "You 1 – 0 Them", reveal: " ", status: "Waiting for them…" });
    expect([...body.querySelectorAll<HTMLButtonElement>("button.throw")].every((b) => b.disabled)).toBe(true);
    expect(body.querySelector(".mtimer-bar")).toBeNull();
  });

  it.each([
    { mySeat: 0, round: ["paper", "paper"], score: "You 0 – 0 Them", reveal: "✋  ✋", line: "Tie" },
    { mySeat: 0, round: ["paper", "scissors"], score: "You 0 – 1 Them", reveal: "✋  ✌️", line: "They take the round" },
    { mySeat: 1, round: ["rock", "paper"], score: "You 1 – 0 Them", reveal: "✋  ✊", line: "You take the round" },
    { mySeat: 1, round: ["paper", "rock"], score: "You 0 – 1 Them", reveal: "✊  ✋", line: "They take the round" },
  ] as const)("seat $mySeat, throws $round: $line, the user's throw first", ({ mySeat, round, score, reveal, line }) => {
    const { body } = playRounds(mySeat, [[...round]]);
    expect(view(body)).toEqual({ score, reveal, status: `${line} · Pick your next throw` });
  });

  it("keeps the final round's line off the status once the match is over", () => {
    const { body } = playRounds(0, [
      ["rock", "scissors"],
      ["rock", "scissors"],
    ]);
    expect(view(body)).toEqual({ score: "You 2 – 0 Them", reveal: "✊  ✌️", status: " " });
    expect([...body.querySelectorAll<HTMLButtonElement>("button.throw")].every((b) => b.disabled)).toBe(true);
  });
});
