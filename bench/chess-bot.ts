// ChessBot.chooseMove runs on the page's only thread: how long does one move take?
// Beside it, in the same run: chess.js's own moves() and a 2-ply enumeration (perft 2).
//
// Run:
//   npx esbuild bench/chess-bot.ts --bundle --platform=node --format=esm --outfile=/tmp/chess-bot-bench.mjs && node /tmp/chess-bot-bench.mjs
//
// Goal: worst chooseMove below 40 ms, and chooseMove at most 2x perft 2 of the same position.
// perft 2 is timed on a position already loaded; chooseMove includes loading its FEN.
// Each call is timed twice over: CPU time of this process (steady when other work shares the
// cores) and wall-clock time (what the page feels, scheduling and GC pauses included).
import { Chess } from "chess.js";
import { ChessBot } from "../page/games/chess-bot";
import { seededRandom } from "../page/games/random";

const POSITIONS: [kind: string, fen: string][] = [
  ["opening", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"],
  ["opening", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"],
  ["opening", "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"],
  ["opening", "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6"],
  ["opening", "rnbqkb1r/ppp2ppp/4pn2/3p2B1/2PP4/2N5/PP2PPPP/R2QKBNR b KQkq - 3 4"],
  ["opening", "r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 4"],
  ["middlegame", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"],
  ["middlegame", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"],
  ["middlegame", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8"],
  ["middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"],
  ["middlegame", "r2q1rk1/pp2bppp/2n1bn2/2pp4/3P4/2NBPN2/PP3PPP/R1BQ1RK1 w - - 0 9"],
  ["middlegame", "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 11"],
  ["tactical", "r5k1/5ppp/8/1R1q4/8/8/3P1PPP/6K1 w - - 0 1"],
  ["tactical", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"],
  ["tactical", "rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 3"],
  ["tactical", "q5k1/5ppp/8/8/8/8/5PPP/Q5K1 w - - 0 1"],
  ["tactical", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1"],
  ["tactical", "r1b1k2r/ppppqppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQkq - 1 6"],
  ["endgame", "8/2k5/3p4/p2P1p2/P2P1P2/8/8/3K4 w - - 0 1"],
  ["endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"],
  ["endgame", "8/8/8/4k3/8/8/8/3QK3 w - - 0 1"],
  ["endgame", "8/5pk1/6p1/8/3R4/6P1/5PK1/1r6 w - - 0 1"],
  ["endgame", "8/8/8/8/8/2K5/p7/k7 w - - 0 1"],
  ["endgame", "6k1/5p2/6p1/8/7Q/8/5PPK/1q6 w - - 0 1"],
];

const WARMUP_PASSES = 3;
const RUNS = 25;

interface Timing {
  cpuMs: number;
  wallMs: number;
}

function time(fn: () => unknown): Timing {
  const cpuStart = process.cpuUsage();
  const wallStart = performance.now();
  fn();
  const wallMs = performance.now() - wallStart;
  const cpu = process.cpuUsage(cpuStart);
  return { cpuMs: (cpu.user + cpu.system) / 1000, wallMs };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const max = (values: number[]) => Math.max(...values);
const fmt = (ms: number, width = 9) => ms.toFixed(3).padStart(width);

const cold = time(() => ChessBot.chooseMove(POSITIONS[0][1], seededRandom(0)));

for (let pass = 0; pass < WARMUP_PASSES; pass++) {
  for (const [, fen] of POSITIONS) {
    ChessBot.chooseMove(fen, seededRandom(pass));
    new Chess(fen).perft(2);
    new Chess(fen).moves();
  }
}

interface Row {
  kind: string;
  fen: string;
  moves: number;
  movesCpu: number;
  perftCpu: number;
  botCpu: number;
  botCpuWorst: number;
  botWall: number;
  botWallWorst: number;
}

const rows: Row[] = POSITIONS.map(([kind, fen]) => {
  const chess = new Chess(fen);
  const moves: Timing[] = [];
  const perft: Timing[] = [];
  const bot: Timing[] = [];
  for (let run = 0; run < RUNS; run++) {
    moves.push(time(() => chess.moves()));
    perft.push(time(() => chess.perft(2)));
    // A different jitter each run: the search's early stops depend on it.
    bot.push(time(() => ChessBot.chooseMove(fen, seededRandom(1000 + run))));
  }
  return {
    kind,
    fen,
    moves: chess.moves().length,
    movesCpu: median(moves.map((t) => t.cpuMs)),
    perftCpu: median(perft.map((t) => t.cpuMs)),
    botCpu: median(bot.map((t) => t.cpuMs)),
    botCpuWorst: max(bot.map((t) => t.cpuMs)),
    botWall: median(bot.map((t) => t.wallMs)),
    botWallWorst: max(bot.map((t) => t.wallMs)),
  };
});

console.log(`node ${process.version}, ${RUNS} runs per position after ${WARMUP_PASSES} warm-up passes; ms, medians unless "worst"\n`);
console.log(
  `${"kind".padEnd(11)}${"moves".padStart(5)}${"moves()".padStart(9)}${"perft 2".padStart(9)}${"bot".padStart(9)}` +
    `${"worst".padStart(9)}${"wall".padStart(9)}${"worst".padStart(9)}${"ratio".padStart(7)}  fen`,
);
console.log(
  `${"".padEnd(16)}${"cpu".padStart(9)}${"cpu".padStart(9)}${"cpu".padStart(9)}${"cpu".padStart(9)}${"".padStart(18)}${"cpu".padStart(7)}`,
);
for (const r of rows) {
  console.log(
    `${r.kind.padEnd(11)}${String(r.moves).padStart(5)}${fmt(r.movesCpu)}${fmt(r.perftCpu)}${fmt(r.botCpu)}${fmt(r.botCpuWorst)}` +
      `${fmt(r.botWall)}${fmt(r.botWallWorst)}${(r.botCpu / r.perftCpu).toFixed(2).padStart(7)}  ${r.fen}`,
  );
}

const ratios = rows.map((r) => r.botCpu / r.perftCpu);
const sum = (pick: (r: Row) => number) => rows.reduce((s, r) => s + pick(r), 0);
const worstPosition = rows.reduce((a, b) => (b.botCpu > a.botCpu ? b : a));
console.log(`
chooseMove, cpu:  median over positions ${median(rows.map((r) => r.botCpu)).toFixed(3)} ms; worst position ${worstPosition.botCpu.toFixed(3)} ms (median of its runs); worst single run ${max(rows.map((r) => r.botCpuWorst)).toFixed(3)} ms
chooseMove, wall: median over positions ${median(rows.map((r) => r.botWall)).toFixed(3)} ms; worst single run ${max(rows.map((r) => r.botWallWorst)).toFixed(3)} ms   (goal < 40 ms)
chooseMove, first call before warm-up: cpu ${cold.cpuMs.toFixed(3)} ms, wall ${cold.wallMs.toFixed(3)} ms
ratio chooseMove / perft 2 (cpu): all positions together ${(sum((r) => r.botCpu) / sum((r) => r.perftCpu)).toFixed(2)}, median ${median(ratios).toFixed(2)}, worst position ${max(ratios).toFixed(2)}   (goal <= 2)
chess.js moves() (cpu): median over positions ${median(rows.map((r) => r.movesCpu)).toFixed(3)} ms`);
