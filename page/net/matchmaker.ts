import type { Seat } from "../games/types";
import type { Link, Message, PeerDescriptor, Transport, TransportName } from "./types";

/** The outcome of matchmaking, the same shape on both sides. */
export interface Pairing {
  /** The opponent's id. */
  id: string;
  game: string;
  /** Chosen by the challenger, 0 to 2147483646. */
  seed: number;
  mySeat: Seat;
  peer: PeerDescriptor;
  /** The link the challenge ran on; the match continues on it. */
  link: Link;
  via: TransportName;
}

export interface MatchmakerOptions {
  /** In the order LAN, relay: a peer on both is challenged through the first. */
  transports: Transport[];
  me: { id: string; name: string };
  /** May an incoming challenge be accepted now? Until the card says so, none is. */
  isAvailable?: () => boolean;
  /** A match that started while not searching. Until the card takes them, such links are closed. */
  onIncoming?: (pairing: Pairing) => void;
  reserveMs?: number;
  /** Seeds and seats; the page's ordinary random source unless a test gives one. */
  random?: () => number;
}

/** The running search. */
interface Search {
  game: string;
  done(result: Pairing | null): void;
}

/** Set between sending "accept" and receiving "start". */
interface Reservation {
  link: Link;
  peer: PeerDescriptor;
  via: TransportName;
  challenge: Challenge;
  timer: ReturnType<typeof setTimeout>;
}

interface Challenge {
  game: string;
  seed: number;
  yourSeat: Seat;
}

export const tierDelayMs = 80;
export const RESERVE_MS = 1500;
export const RECHALLENGE_MS = 120;
const SEED_RANGE = 2147483647;

/**
 * Finds a person to play: challenges the peers of every transport and takes
 * the first that accepts; and answers other players' challenges, also when
 * the user is not searching. Five messages on a link: "challenge", "accept",
 * "decline", "start" and "cancel".
 */
export class Matchmaker {
  readonly o: MatchmakerOptions;
  seeking: Search | null = null;
  reserved: Reservation | null = null;
  /** Challenges sent and not yet answered, by peer id. */
  readonly outgoing = new Map<string, { link: Link; peer: PeerDescriptor }>();
  /** Peers already challenged in the running search. */
  readonly tried = new Set<string>();

  constructor(o: MatchmakerOptions) {
    this.o = o;
    for (const transport of o.transports) {
      transport.onInbound((peer, link) => this.inbound(transport, peer, link));
      transport.onPeersChanged(() => this.challengeNew());
    }
  }

  /** A person who accepted a challenge for `game`, or null once the search ends without one. */
  find(game: string, signal: AbortSignal): Promise<Pairing | null> {
    this.seeking?.done(null);
    return new Promise((resolve) => {
      const search: Search = {
        game,
        done: (result) => {
          if (this.seeking !== search) return;
          this.seeking = null;
          for (const { link } of [...this.outgoing.values()]) {
            link.send({ t: "cancel" });
            link.close();
          }
          this.outgoing.clear();
          resolve(result);
        },
      };
      this.seeking = search;
      this.tried.clear();
      if (signal.aborted) {
        search.done(null);
        return;
      }
      signal.addEventListener("abort", () => search.done(null), { once: true });
      this.challengeNew();
    });
  }

  /** Challenges every peer not yet tried in this search, tier by tier. */
  challengeNew(): void {
    const search = this.seeking;
    if (!search || this.reserved) return;
    for (const transport of this.o.transports) {
      for (const peer of transport.peers()) {
        if (peer.id === this.o.me.id || this.tried.has(peer.id)) continue;
        this.tried.add(peer.id);
        const delay = tierDelayMs * Math.max(0, (peer.tier ?? 0) - 1);
        if (delay === 0) this.challenge(transport, peer, search);
        else
          setTimeout(() => {
            if (this.seeking === search && !this.reserved) this.challenge(transport, peer, search);
          }, delay);
      }
    }
  }

  private challenge(transport: Transport, peer: PeerDescriptor, search: Search): void {
    const random = this.o.random ?? Math.random;
    const link = transport.connect(peer.id);
    const seed = Math.floor(random() * SEED_RANGE);
    const mySeat: Seat = random() < 0.5 ? 0 : 1;
    const entry = { link, peer };
    this.outgoing.set(peer.id, entry);
    const forget = () => {
      if (this.outgoing.get(peer.id) === entry) this.outgoing.delete(peer.id);
    };
    link.onClose(forget);
    // Only the first answer counts: after "start" the link belongs to the match.
    let answered = false;
    link.onMessage((message) => {
      if (answered || (message.t !== "accept" && message.t !== "decline")) return;
      answered = true;
      forget();
      if (message.t === "decline") {
        link.close();
        setTimeout(() => {
          if (this.seeking !== search) return;
          this.tried.delete(peer.id);
          this.challengeNew();
        }, RECHALLENGE_MS);
      } else if (this.seeking !== search || this.reserved) {
        link.send({ t: "cancel" });
        link.close();
      } else {
        link.send({ t: "start" });
        search.done({ id: peer.id, game: search.game, seed, mySeat, peer, link, via: transport.name });
      }
    });
    link.send({ t: "challenge", game: search.game, seed, yourSeat: mySeat === 0 ? 1 : 0, name: this.o.me.name });
  }

  private inbound(transport: Transport, peer: PeerDescriptor, link: Link): void {
    let challenged = false;
    link.onMessage((message) => {
      if (message.t === "challenge" && !challenged) {
        challenged = true;
        this.onChallenge(transport, peer, link, message);
      } else if (message.t === "start") {
        this.onStart(link);
      } else if (message.t === "cancel") {
        this.release(link);
      }
    });
    link.onClose(() => this.release(link));
  }

  private onChallenge(transport: Transport, peer: PeerDescriptor, link: Link, message: Message): void {
    const challenge = readChallenge(message);
    const isAvailable = this.o.isAvailable ?? (() => false);
    if (!challenge || !isAvailable() || this.reserved || (this.seeking && this.seeking.game !== challenge.game)) {
      decline(link);
      return;
    }
    const mine = this.outgoing.get(peer.id);
    if (mine) {
      // Both challenged each other: the challenge sent by the smaller id survives on both sides.
      if (this.o.me.id < peer.id) {
        decline(link);
        return;
      }
      mine.link.send({ t: "cancel" });
      mine.link.close();
      this.outgoing.delete(peer.id);
    }
    link.send({ t: "accept" });
    const timer = setTimeout(() => this.lapse(link), this.o.reserveMs ?? RESERVE_MS);
    this.reserved = { link, peer, via: transport.name, challenge, timer };
  }

  private onStart(link: Link): void {
    const reserved = this.reserved;
    if (!reserved || reserved.link !== link) return;
    clearTimeout(reserved.timer);
    this.reserved = null;
    const { peer, via, challenge } = reserved;
    const pairing: Pairing = { id: peer.id, game: challenge.game, seed: challenge.seed, mySeat: challenge.yourSeat, peer, link, via };
    // A search for another game began after the reservation: the started match goes to the card, which ends that search.
    if (this.seeking && this.seeking.game === challenge.game) this.seeking.done(pairing);
    else if (this.o.onIncoming) this.o.onIncoming(pairing);
    else link.close();
  }

  /** Ends the reservation held by `link`, if any, and lets challenges go out again. */
  private release(link: Link): void {
    const reserved = this.reserved;
    if (!reserved || reserved.link !== link) return;
    clearTimeout(reserved.timer);
    this.reserved = null;
    this.challengeNew();
  }

  /** No "start" in time: the challenger's late start would find no one, so the link ends too. */
  private lapse(link: Link): void {
    this.release(link);
    link.close();
  }
}

function decline(link: Link): void {
  link.send({ t: "decline" });
  link.close();
}

/** The challenge's terms, or null when they are not well formed. */
function readChallenge(message: Message): Challenge | null {
  const { game, seed, yourSeat } = message;
  if (typeof game !== "string") return null;
  if (typeof seed !== "number" || !Number.isInteger(seed) || seed < 0 || seed >= SEED_RANGE) return null;
  if (yourSeat !== 0 && yourSeat !== 1) return null;
  return { game, seed, yourSeat };
}
