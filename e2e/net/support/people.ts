// Two people played by bots: each side runs its own Match over its own end of
// the link, as two pages would, choosing moves only for its own seat.
import { BlackjackGame } from "../../../page/games/blackjack";
import { BlackjackBot } from "../../../page/games/blackjack-bot";
import { ChessGame } from "../../../page/games/chess";
import { ChessBot } from "../../../page/games/chess-bot";
import { LinkRemote } from "../../../page/games/link-remote";
import { Match } from "../../../page/games/match";
import { RematchChannel } from "../../../page/games/rematch-channel";
import { RpsBot, RpsGame } from "../../../page/games/rps";
import { SearchBot } from "../../../page/games/search-bot";
import { TicTacToeGame } from "../../../page/games/tictactoe";
import type { Bot, Game, GameId, Seat } from "../../../page/games/types";
import { Matchmaker, type Pairing } from "../../../page/net/matchmaker";
import type { Link, Transport } from "../../../page/net/types";

export const GAMES: Record<GameId, { game: Game<any, any>; bot: () => Bot<any, any> }> = {
  tictactoe: { game: TicTacToeGame, bot: () => new SearchBot(TicTacToeGame) },
  rps: { game: RpsGame, bot: () => RpsBot },
  blackjack: { game: BlackjackGame, bot: () => BlackjackBot },
  chess: { game: ChessGame, bot: () => ChessBot },
};

/** A page's matchmaker that accepts every challenge and keeps the matches it starts unasked. */
export function matchmakerFor(me: { id: string; name: string }, transports: Transport[]) {
  const incoming: Pairing[] = [];
  const waiters: ((pairing: Pairing) => void)[] = [];
  const mm = new Matchmaker({
    transports,
    me,
    isAvailable: () => true,
    onIncoming: (pairing) => {
      const waiter = waiters.shift();
      if (waiter) waiter(pairing);
      else incoming.push(pairing);
    },
  });
  /** The next match that another player starts with us. */
  const nextIncoming = () => new Promise<Pairing>((resolve) => (incoming.length ? resolve(incoming.shift()!) : waiters.push(resolve)));
  return { mm, nextIncoming, incoming };
}

export interface Played {
  match: Match<any, any>;
  mySeat: Seat;
  seed: number;
}

/** Plays one match for one side to its outcome, then releases it, leaving the link for a rematch. */
export function playSide(pairing: Pairing, seed: number, mySeat: Seat): Promise<Played> {
  const { game, bot } = GAMES[pairing.game as GameId];
  const player = bot();
  return new Promise((resolve) => {
    let thinking = false;
    let finished = false;
    const match: Match<any, any> = new Match(game, new LinkRemote(pairing.link, game.simultaneous === true), () => step(), {
      mySeat,
      seed,
    });
    // Each move is chosen on a later turn, as a user's click would come.
    function step(): void {
      if (match.outcome && !finished) {
        finished = true;
        match.release();
        resolve({ match, mySeat, seed });
      }
      if (finished || thinking || !match.humanToMove) return;
      thinking = true;
      setTimeout(() => {
        thinking = false;
        if (match.humanToMove) match.play(player.chooseMove(match.state));
        step();
      }, 0);
    }
    match.resume();
    step();
  });
}

/** The rematch channel of one side, made as its first match starts; `ask` resolves with the agreed seed. */
export function rematchFor(link: Link) {
  let settle: { resolve(seed: number): void; reject(error: Error): void } | null = null;
  const channel = new RematchChannel(link, {
    onBoth: (seed) => settle?.resolve(seed),
    onLeft: () => settle?.reject(new Error("the other side left")),
    onTimeout: () => settle?.reject(new Error("no rematch answer in time")),
  });
  const ask = (timeLimitMs = 10_000) =>
    new Promise<number>((resolve, reject) => {
      settle = { resolve, reject };
      channel.request(timeLimitMs);
    });
  return { channel, ask };
}
