import { seededRandom } from "./random";
import { illegal, otherSeat, type Game, type Personal, type Seat } from "./types";

/** 1 is the ace, 2 to 10 the number cards, 11 to 13 jack, queen, king. No suits. */
export type Card = number;

export type BlackjackMove = "hit" | "stand";

export interface BlackjackState {
  /** All 52 cards in shuffled order, the dealt ones included. */
  readonly deck: readonly Card[];
  /** Index of the next card to draw; 6 after the deal. */
  readonly pos: number;
  readonly hands: readonly [readonly Card[], readonly Card[]];
  /** The first card is face up, the second face down until the dealer is done. */
  readonly dealer: readonly Card[];
  readonly stood: readonly [boolean, boolean];
  readonly dealerDone: boolean;
}

const DEALER_STANDS_AT = 17;

export function cardValue(card: Card): number {
  if (card === 1) return 11;
  return Math.min(card, 10);
}

/** Aces count 11 until the hand would bust, then 1 each as needed. */
export function handTotal(cards: readonly Card[]): number {
  let total = 0;
  let softAces = 0;
  for (const card of cards) {
    total += cardValue(card);
    if (card === 1) softAces += 1;
  }
  while (total > 21 && softAces > 0) {
    total -= 10;
    softAces -= 1;
  }
  return total;
}

export function seatDone(state: BlackjackState, seat: Seat): boolean {
  return state.stood[seat] || handTotal(state.hands[seat]) >= 21;
}

function turn(state: BlackjackState): Seat {
  return seatDone(state, 0) ? 1 : 0;
}

function legalMoves(state: BlackjackState): BlackjackMove[] {
  return state.dealerDone ? [] : ["hit", "stand"];
}

/** Two cards to each seat, then two to the dealer, from the top of the deck. */
export function dealFrom(deck: Card[]): BlackjackState {
  return {
    deck,
    pos: 6,
    hands: [deck.slice(0, 2), deck.slice(2, 4)],
    dealer: deck.slice(4, 6),
    stood: [false, false],
    dealerDone: false,
  };
}

/** The same seed deals the same cards on every machine. */
function newState(seed: number): BlackjackState {
  const deck = Array.from({ length: 52 }, (_, i) => (i % 13) + 1);
  const random = seededRandom(seed);
  for (let i = deck.length - 1; i >= 1; i--) {
    const j = Math.floor(random() * (i + 1));
    [deck[i], deck[j]] = [deck[j], deck[i]];
  }
  return dealFrom(deck);
}

function applyMove(state: BlackjackState, move: BlackjackMove): BlackjackState {
  if (!legalMoves(state).includes(move)) throw illegal("move", move);
  const seat = turn(state);
  const hands: [Card[], Card[]] = [[...state.hands[0]], [...state.hands[1]]];
  const stood: [boolean, boolean] = [...state.stood];
  let pos = state.pos;
  if (move === "hit") hands[seat].push(state.deck[pos++]);
  else stood[seat] = true;
  const next = { ...state, hands, stood, pos };
  if (!seatDone(next, 0) || !seatDone(next, 1)) return next;
  // Both seats are done: the dealer stands on every 17, soft ones included.
  const dealer = [...state.dealer];
  while (handTotal(dealer) < DEALER_STANDS_AT) dealer.push(state.deck[pos++]);
  return { ...next, dealer, pos, dealerDone: true };
}

/** A bust seat loses even when the dealer busts too. */
export function dealerResult(state: BlackjackState, seat: Seat): Personal {
  const mine = handTotal(state.hands[seat]);
  if (mine > 21) return "lost";
  const dealer = handTotal(state.dealer);
  if (dealer > 21 || dealer < mine) return "won";
  return dealer === mine ? "drew" : "lost";
}

/** Both seats' results, from `seat`'s side. */
export function dealerResults(state: BlackjackState, seat: Seat): { you: Personal; them: Personal } {
  return { you: dealerResult(state, seat), them: dealerResult(state, otherSeat(seat)) };
}

const PHRASES: Record<Personal, string> = {
  won: "beat the dealer",
  lost: "lost to the dealer",
  drew: "pushed with the dealer",
};

/** e.g. "You beat the dealer". */
export function dealerPhrase(subject: "You" | "They", result: Personal): string {
  return `${subject} ${PHRASES[result]}`;
}

/** Both seats play the dealer, so the match itself is always a draw; `personal` tells each seat's result. */
export const BlackjackGame: Game<BlackjackState, BlackjackMove> = {
  id: "blackjack",
  newState,
  turn,
  legalMoves,
  applyMove,
  result: (state) => (state.dealerDone ? { winner: "draw" } : null),
  personal: dealerResult,
};
