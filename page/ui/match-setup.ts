// How each offered game is set up: its rules, its bot, its options and its board.
import { BlackjackGame, type BlackjackState } from "../games/blackjack";
import { BlackjackBot } from "../games/blackjack-bot";
import { BotRemote } from "../games/bot-remote";
import { ChessGame } from "../games/chess";
import { ChessBot } from "../games/chess-bot";
import { RpsBot, RpsGame } from "../games/rps";
import { SearchBot } from "../games/search-bot";
import { TicTacToeGame } from "../games/tictactoe";
import type { Game, GameId, MatchOptions, Remote } from "../games/types";
import { blackjackBoard, chessBoard, renderRps, renderTicTacToe } from "./boards";
import type { BoardRenderer, ChessClock } from "./phase";

// One table over four games, each with its own state and move types.
export interface MatchSetup {
  game: Game<any, any>;
  /** The opponent when no person is found; a fresh one per match. */
  botRemote(): Remote<any, any>;
  /** Everything besides the seat and the seed. */
  options: MatchOptions<any, any>;
  /** Chess keeps a clock instead of a move timer. */
  clocked: boolean;
  /** A board for one match; chess reads the match's clock. */
  board(clock: ChessClock | undefined): BoardRenderer;
}

export const matchSetups: Record<GameId, MatchSetup> = {
  tictactoe: {
    game: TicTacToeGame,
    botRemote: () => new BotRemote(new SearchBot(TicTacToeGame, 0.12)),
    options: { moveMs: 10_000 },
    clocked: false,
    board: () => renderTicTacToe,
  },
  rps: {
    game: RpsGame,
    botRemote: () => new BotRemote(RpsBot),
    options: { moveMs: 5_000 },
    clocked: false,
    board: () => renderRps,
  },
  blackjack: {
    game: BlackjackGame,
    botRemote: () => new BotRemote(BlackjackBot),
    options: { moveMs: 10_000, timeoutMove: (_: BlackjackState) => "stand" },
    clocked: false,
    board: () => blackjackBoard() as BoardRenderer,
  },
  chess: {
    game: ChessGame,
    botRemote: () => new BotRemote(ChessBot),
    options: {},
    clocked: true,
    board: (clock) => chessBoard(clock!) as BoardRenderer,
  },
};
