// One card screen per scene, drawn with the real boards and the style sheet,
// for looking at the card in a real browser. The card's chrome comes from the
// controller's own screens wherever a scene can be drawn without a match.
import { BlackjackGame } from "../../../page/games/blackjack";
import { ChessGame } from "../../../page/games/chess";
import { Match } from "../../../page/games/match";
import { RpsGame } from "../../../page/games/rps";
import { ScriptedRemote } from "../../../page/games/test-support";
import { TicTacToeGame } from "../../../page/games/tictactoe";
import type { Game, MatchOptions } from "../../../page/games/types";
import { blackjackBoard, chessBoard, confetti, dealerLine, renderRps, renderTicTacToe } from "../../../page/ui/boards";
import { el } from "../../../page/ui/dom";
import { confirmScreen } from "../../../page/ui/screens/confirm";
import { header as realHeader } from "../../../page/ui/screens/header";
import { noticeScreen } from "../../../page/ui/screens/notice";
import { gameMenu, offerPill } from "../../../page/ui/screens/offer";
import type { AgentStatus } from "../../../page/agents/agent-hooks";
import type { Host } from "../../../page/host";
import type { PanelHost } from "../../../page/ui/extensions";
import { feedbackPanel } from "../../../page/ui/panels/feedback";
import { nearbyBody, nearbyQuestion } from "../../../page/ui/panels/nearby";
import { pollQuestion, pollThanks } from "../../../page/ui/panels/poll";
import { setupBody } from "../../../page/ui/panels/setup";
import { sharePanel } from "../../../page/ui/panels/share";

type Board<S, M> = (body: HTMLElement, match: Match<S, M>) => void;

const noop = () => undefined;

/** The card's real header, with every action it can show. */
function header(title: string, back = false): HTMLElement {
  return realHeader(title, { back: back ? noop : undefined, feedback: noop, share: noop, close: noop });
}

function playing<S, M>(
  game: Game<S, M>,
  board: Board<S, M>,
  opts: MatchOptions<S, M>,
  script: (remote: ScriptedRemote<S, M>, match: Match<S, M>) => void,
) {
  const body = el("div", { class: `body game-${game.id}` });
  const remote = new ScriptedRemote<S, M>();
  const match: Match<S, M> = new Match(game, remote, () => board(body, match), opts);
  match.resume();
  board(body, match);
  script(remote, match);
  return { body, match };
}

/** Moves the user's turn back so the timer bar shows `ms` already used. */
function used<S, M>(match: Match<S, M>, ms: number): void {
  match.pause();
  match.carried = ms;
  match.resume();
  match.onChange();
}

const resultButtons = () =>
  el(
    "div",
    { class: "row" },
    el("button", { type: "button", class: "btn primary" }, "Rematch"),
    el("button", { type: "button", class: "btn" }, "New game"),
    el("button", { type: "button", class: "btn" }, "Change game"),
  );

const agents: AgentStatus[] = [
  { id: "claude", label: "Claude Code", detected: true, installed: true },
  {
    id: "codex",
    label: "Codex",
    detected: true,
    installed: true,
    afterEnable: "Codex asks you to approve new hooks once: type /hooks in Codex and trust Quon.",
  },
];
const quietHost = { invoke: async () => null } as unknown as Host;
function panelHost(list: AgentStatus[]): PanelHost {
  const card = el("section");
  return { card, host: quietHost, hooks: null!, agents: list, phaseKind: () => "offer", redraw: noop, fit: noop, dismiss: async () => {} };
}
const nearbyPref = (on: boolean | null, where: string | null) => ({ isOn: () => on, where: () => where, set: noop });
const menuWith = (...extra: HTMLElement[]) => gameMenu({ feedback: noop, share: noop, close: noop }, noop, extra) as HTMLElement[];
const withPanel = (panel: HTMLElement) => {
  const [head, ...rest] = menuWith();
  return [head, panel, ...rest] as HTMLElement[];
};

const scenes: Record<string, () => HTMLElement[]> = {
  setup: () => [
    realHeader("Quon", { close: noop }),
    ...(setupBody(
      panelHost([
        { ...agents[0], installed: false, detected: false },
        { ...agents[1], installed: false },
      ]),
      false,
      noop,
    ) as HTMLElement[]),
  ],
  "setup-done": () => [realHeader("Quon", { close: noop }), ...(setupBody(panelHost(agents), true, noop) as HTMLElement[])],
  "nearby-on": () => [header("Nearby play"), ...(nearbyBody(panelHost([]), nearbyPref(true, "Lyon")) as HTMLElement[])],
  "nearby-off": () => [header("Nearby play"), ...(nearbyBody(panelHost([]), nearbyPref(null, null)) as HTMLElement[])],
  share: () => withPanel(sharePanel(quietHost, () => "")),
  feedback: () => withPanel(feedbackPanel({ focusable: async () => {}, send: async () => "ok", sent: noop })),
  "nearby-question": () => menuWith(nearbyQuestion(panelHost([]), nearbyPref(null, null))),
  poll: () => menuWith(pollQuestion(noop)),
  "poll-thanks": () => menuWith(pollThanks()),
  pill: () => offerPill(noop, noop),
  menu: () => gameMenu({ feedback: noop, share: noop, close: noop }, noop, []) as HTMLElement[],
  search: () => [
    header("Chess", true),
    el(
      "div",
      { class: "body form" },
      el("div", { class: "dot" }),
      el("div", { class: "lead" }, "Searching for a builder nearby…"),
      el("div", { class: "bar" }, el("div", { class: "fill", style: { width: "45%" } })),
    ),
  ],
  confirm: () => confirmScreen({ t: "confirm", code: "K7QX2M", resolve: noop }, { close: noop }, noop),
  notice: () => noticeScreen("Joined office K7QX2M"),
  tictactoe: () => {
    const { body } = playing(TicTacToeGame, renderTicTacToe, { moveMs: 10_000 }, (remote, match) => {
      match.play(4);
      remote.move(0);
      match.play(8);
      remote.move(2);
      used(match, 4_000);
    });
    return [header("vs Maya", true), body];
  },
  rps: () => {
    const { body } = playing(RpsGame, renderRps, { moveMs: 5_000 }, (remote, match) => {
      match.play("rock");
      remote.move("scissors");
      used(match, 1_500);
    });
    return [header("vs Maya", true), body];
  },
  blackjack: () => {
    const { body } = playing(BlackjackGame, blackjackBoard(), { moveMs: 10_000, seed: 18 }, (_remote, match) => {
      match.play("hit");
      used(match, 2_500);
    });
    return [header("vs Maya", true), body];
  },
  "blackjack-done": () => {
    const { body } = playing(BlackjackGame, blackjackBoard(), { moveMs: 10_000, seed: 1 }, (remote, match) => {
      match.play("stand");
      remote.move("stand");
    });
    return [header("vs Maya", true), body];
  },
  chess: () => {
    const clock = { ms: [151_400, 18_200] as [number, number] };
    const { body } = playing(ChessGame, chessBoard(clock), { seed: 1 }, (remote, match) => {
      match.play({ from: "e2", to: "e4" });
      remote.move({ from: "e7", to: "e5" });
      match.play({ from: "g1", to: "f3" });
      remote.move({ from: "b8", to: "c6" });
    });
    body.querySelector<HTMLButtonElement>('[data-square="f1"]')!.click();
    return [header("vs Maya", true), body];
  },
  "chess-black": () => {
    const clock = { ms: [170_000, 175_000] as [number, number] };
    const { body } = playing(ChessGame, chessBoard(clock), { mySeat: 1, seed: 1 }, (remote, match) => {
      remote.move({ from: "d2", to: "d4" });
      match.play({ from: "g8", to: "f6" });
      remote.move({ from: "c2", to: "c4" });
    });
    return [header("vs Maya", true), body];
  },
  won: () => [header("vs Maya", true), el("div", { class: "body form" }, el("div", { class: "result won" }, "You won"), resultButtons())],
  lost: () => [
    header("vs Maya", true),
    el("div", { class: "body form" }, el("div", { class: "result lost" }, "You lost on time"), resultButtons()),
  ],
  "blackjack-result": () => {
    const state = {
      deck: [],
      pos: 8,
      hands: [
        [10, 9],
        [10, 8],
      ] as const,
      dealer: [10, 8],
      stood: [true, true] as const,
      dealerDone: true,
    };
    return [
      header("vs Maya", true),
      el("div", { class: "body form" }, el("div", { class: "result bj-result" }, dealerLine(state, 0)), resultButtons()),
    ];
  },
};

const name = new URLSearchParams(location.search).get("scene") ?? "menu";
const card = el("section", { class: "card", "data-scene": name }, scenes[name]());
for (const child of card.children) child.classList.add("phase-in");
document.getElementById("app")!.append(card);
card.classList.add("appear");
if (name === "won") confetti(card);
document.documentElement.dataset.ready = "true";
