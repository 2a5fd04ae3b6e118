import { BlackjackGame, handTotal, type BlackjackMove, type BlackjackState } from "./blackjack";
import { thinkDelay } from "./random";
import type { Bot, Random } from "./types";

const MISTAKE_RATE = 0.08;

/** Reads only its own hand and the dealer's face-up card. */
export const BlackjackBot: Bot<BlackjackState, BlackjackMove> = {
  chooseMove(state, random: Random = Math.random) {
    const seat = BlackjackGame.turn(state);
    const total = handTotal(state.hands[seat]);
    const up = state.dealer[0];
    const strongDealer = up === 1 || up >= 7;
    const plain: BlackjackMove = total < 12 || (strongDealer && total < 17) ? "hit" : "stand";
    if (random() < MISTAKE_RATE) return plain === "hit" ? "stand" : "hit";
    return plain;
  },
  thinkDelayMs: thinkDelay(700, 1800),
};
