// Positions shared by the chess tests: each reaches a rule the adapter or the bot must get right.
export const POSITIONS: Record<string, string> = {
  start: "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
  italian: "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
  kiwipete: "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
  enPassant: "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
  promotions: "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
  inCheck: "rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 3",
  mated: "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
  pinned: "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1",
  castlingThroughCheck: "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1",
  backRank: "r5k1/5ppp/8/1R1q4/8/8/3P1PPP/6K1 w - - 0 1",
  endgame: "8/2k5/3p4/p2P1p2/P2P1P2/8/8/3K4 w - - 0 1",
  queenHunt: "6k1/5ppp/8/8/3q4/8/3R1PPP/6K1 b - - 0 1",
};
