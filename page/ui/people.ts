// Games against people on the card: the search's "net" finder over the
// matchmaker, challenges taken while the user was not searching, matches over
// a link, the grace before a person's run-out clock counts, and rematches
// agreed on the same link with the seats swapped every time.
import { LinkRemote } from "../games/link-remote";
import { Match } from "../games/match";
import { RematchChannel } from "../games/rematch-channel";
import { otherSeat, type GameId, type Seat } from "../games/types";
import type { Pairing } from "../net/matchmaker";
import type { FoundPerson, PeopleHost, PeopleSide } from "./extensions";
import { matchSetups } from "./match-setup";
import { isGameId, newChessClock, type AnyMatch, type OverPhase, type PlayingPhase } from "./phase";

/** What the card needs of the matchmaker. */
export interface PersonFinder {
  find(game: string, signal: AbortSignal): Promise<Pairing | null>;
}

/** How long a person whose clock ran out here has to send their own flag. */
export const graceMs = 3000;

export class People implements PeopleSide {
  /** The rematch channel to the current person. */
  private peer: RematchChannel | null = null;
  /** The user's seat in the last match against a person. */
  private lastSeat: Seat = 0;
  private graceTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly card: PeopleHost,
    private readonly mm: PersonFinder,
  ) {}

  finders(cancel: AbortSignal): { net: (game: string, signal: AbortSignal) => Promise<Pairing | null> } {
    return { net: (game, signal) => this.mm.find(game, eitherSignal(signal, cancel)) };
  }

  /** The matchmaker's `onIncoming`: a challenge started while the user was not searching. */
  incoming(pairing: Pairing): void {
    if (!isGameId(pairing.game)) {
      pairing.link.close();
      return;
    }
    this.card.incoming(this.playingPhase(pairing.game, pairing), pairing.via);
  }

  playingPhase(game: GameId, person: FoundPerson): PlayingPhase {
    this.watchPeer(person);
    this.lastSeat = person.mySeat;
    const setup = matchSetups[game];
    const clock = setup.clocked ? newChessClock() : undefined;
    const remote = new LinkRemote(person.link, game === "rps");
    const match: AnyMatch = new Match(setup.game, remote, () => this.card.onMatchChange(match), {
      ...setup.options,
      mySeat: person.mySeat,
      seed: person.seed,
    });
    return { t: "playing", game, opp: person.peer.name, human: true, startedAt: Date.now(), match, render: setup.board(clock), clock };
  }

  requestRematch(over: OverPhase): void {
    const peer = this.peer;
    if (!over.human || !peer || peer.left) {
      void this.card.start(over.game);
      return;
    }
    this.card.rematchWaiting(over);
    peer.request();
  }

  clockExpired(playing: PlayingPhase, seat: Seat): void {
    this.stopGrace();
    // Their own machine flags them when its clock agrees; this only covers one that never does.
    this.graceTimer = setTimeout(() => {
      this.graceTimer = null;
      if (!playing.match.outcome) playing.match.forfeit(seat, "timeout");
    }, graceMs);
  }

  personGone(): boolean {
    return this.peer === null || this.peer.left;
  }

  hangUp(): void {
    const peer = this.peer;
    // Forgotten first, so the channel's own "left" report finds it no longer current.
    this.peer = null;
    peer?.hangUp();
  }

  stopGrace(): void {
    if (this.graceTimer !== null) clearTimeout(this.graceTimer);
    this.graceTimer = null;
  }

  private watchPeer(pairing: Pairing): void {
    if (this.peer && this.peer.link === pairing.link) {
      this.peer.newGame();
      return;
    }
    this.hangUp();
    const channel: RematchChannel = new RematchChannel(pairing.link, {
      onBoth: (seed) => this.startRematch(channel, pairing, seed),
      onLeft: () => {
        const over = this.overWith(channel);
        if (!over) return;
        if (over.waiting) {
          this.peer = null;
          void this.card.start(over.game);
        } else {
          this.card.personLeft(over);
        }
      },
      onTimeout: () => {
        const over = this.overWith(channel);
        if (!over) return;
        this.hangUp();
        void this.card.start(over.game);
      },
    });
    this.peer = channel;
  }

  private startRematch(channel: RematchChannel, pairing: Pairing, seed: number): void {
    const over = this.overWith(channel);
    if (!over) return;
    const mySeat = otherSeat(this.lastSeat);
    this.card.rematchStarted(over, this.playingPhase(over.game, { ...pairing, seed, mySeat }));
  }

  /** The result card, while `channel` is still the current person's. */
  private overWith(channel: RematchChannel): OverPhase | null {
    const phase = this.card.phase;
    return this.peer === channel && phase.t === "over" ? phase : null;
  }
}

/** A signal that fires when either of two fires. */
function eitherSignal(a: AbortSignal, b: AbortSignal): AbortSignal {
  const both = new AbortController();
  const abort = () => both.abort();
  if (a.aborted || b.aborted) abort();
  a.addEventListener("abort", abort, { once: true });
  b.addEventListener("abort", abort, { once: true });
  return both.signal;
}
