// The popup card: one screen at a time, when the window shows and hides, the
// offer, the opponent search, the match with its clock, and the result.
import type { AgentHooks, AgentStatus } from "../agents/agent-hooks";
import { Match } from "../games/match";
import type { GameId, Seat } from "../games/types";
import type { Host } from "../host";
import { pickBotName } from "../net/bot-names";
import { findOpponent } from "../net/opponent-search";
import { makeDraggable, PopupApi } from "../popup";
import { logEvent } from "../usage";
import { confetti } from "./boards";
import { startClockTick } from "./clock-tick";
import type { CardPanels, PanelHost, PeopleSide } from "./extensions";
import { matchSetups } from "./match-setup";
import { isGameId, newChessClock, searchPlan, type AnyMatch, type OverPhase, type Phase, type PlayingPhase } from "./phase";
import { drawScreen, type ScreenActions } from "./screens";
import { animateSearchBar } from "./screens/search";

export interface ControllerOptions {
  root: HTMLElement;
  host: Host;
  hooks: AgentHooks;
  /** The setup, nearby, share and feedback panels, when built. */
  panels?: (controller: PanelHost) => CardPanels;
  /** Games against people, when built. */
  people?: (controller: PopupController) => PeopleSide;
  /** The search plan's and the bot names' random source. */
  random?: () => number;
}

const leaveAnimationMs = 160;
const resultDelayMs = 1400;
const noticeMs = 2600;

export class PopupController implements ScreenActions, PanelHost {
  readonly root: HTMLElement;
  readonly hooks: AgentHooks;
  agents: AgentStatus[] = [];
  phase: Phase = { t: "offer" };
  visible = false;
  tick: ReturnType<typeof setInterval> | null = null;
  flagHandled: PlayingPhase | null = null;
  offerOpen = false;
  readonly card: HTMLElement;

  readonly host: Host;
  private readonly popup: PopupApi;
  private readonly random: () => number;
  private readonly panels: CardPanels | null;
  private readonly people: PeopleSide | null;

  constructor(options: ControllerOptions) {
    this.root = options.root;
    this.hooks = options.hooks;
    this.host = options.host;
    this.popup = new PopupApi(options.host);
    this.random = options.random ?? Math.random;
    this.card = document.createElement("section");
    this.card.className = "card";
    this.root.append(this.card);
    this.panels = options.panels?.(this) ?? null;
    this.people = options.people?.(this) ?? null;
  }

  // ---- Entry points ----

  /** An agent has been busy for a while: offer a game, or bring back the one in play. */
  async agentBusy(): Promise<void> {
    if (this.phase.t === "setup") this.setPhase({ t: "offer" });
    if (this.phase.t === "over" || this.phase.t === "searching") this.reset();
    if (this.phase.t === "playing") {
      this.resumeGame();
      this.log("game_resumed", { game: this.phase.game });
    } else {
      this.offerOpen = false;
      this.log("offer_shown");
    }
    await this.open();
  }

  /** Every agent is idle: withdraw the offer and pause a bot game; a person's game goes on. */
  async agentIdle(): Promise<void> {
    if (this.phase.t === "setup") this.setPhase({ t: "offer" });
    if (this.phase.t === "searching") this.reset();
    if (this.phase.t === "playing" && this.phase.human) return;
    if (this.phase.t === "over") this.reset();
    if (this.phase.t === "playing") this.pauseGame();
    if (this.phase.t === "offer" && this.visible) this.log("offer_dismissed");
    await this.close();
  }

  /** The tray's "Play a game now": the full menu, or the game in play. */
  async playNow(): Promise<void> {
    if (this.phase.t !== "setup") {
      if (this.phase.t === "over" || this.phase.t === "searching" || this.phase.t === "notice") this.reset();
      if (this.phase.t === "playing") this.resumeGame();
      else this.offerOpen = true;
    }
    await this.open();
  }

  /** The setup card with fresh agent status; a match in play goes on without a screen. */
  async showSetup(): Promise<void> {
    this.agents = await this.agentStatus(this.agents);
    this.setPhase({ t: "setup" });
    await this.open();
  }

  async showSetupIfNeeded(): Promise<void> {
    const agents = await this.agentStatus(null);
    if (agents && !agents.some((agent) => agent.installed)) await this.showSetup();
  }

  async openNearby(): Promise<void> {
    if (this.phase.t === "playing") return;
    this.reset();
    this.setPhase({ t: "nearby" });
    await this.open();
  }

  /** Development start of one game; anything but a known game id is ignored. */
  async devStart(game: unknown): Promise<void> {
    if (!isGameId(game)) return;
    this.reset();
    void this.open();
    await this.start(game);
  }

  /** Asks whether to join an office; never interrupts a game. */
  confirmJoin(code: string): Promise<boolean> {
    if (this.phase.t === "playing") return Promise.resolve(false);
    this.reset();
    return new Promise((resolve) => {
      this.setPhase({ t: "confirm", code, resolve });
      void this.open();
    });
  }

  /** A short notice, then the popup hides; never shown over a game. */
  async notice(text: string): Promise<void> {
    if (this.phase.t === "playing") return;
    this.reset();
    this.setPhase({ t: "notice", text });
    await this.open();
    setTimeout(() => {
      if (this.phase.t !== "notice") return;
      this.setPhase({ t: "offer" });
      void this.close();
    }, noticeMs);
  }

  // ---- Card actions ----

  /** Searches for an opponent, then plays: a person if one accepts in time, else a bot. */
  async start(game: GameId, opponent?: string): Promise<void> {
    this.reset();
    const plan = searchPlan(this.random);
    const cancelHandle = new AbortController();
    this.setPhase({ t: "searching", game, plan, cancel: () => cancelHandle.abort() });
    this.draw();
    this.fit();
    animateSearchBar(this.card, plan.total);
    this.log("game_started", { game });

    const searchStarted = Date.now();
    const botName = opponent ?? pickBotName(this.random);
    const result = await findOpponent(game, {
      finders: this.people?.finders(cancelHandle.signal) ?? {},
      timeoutMs: plan.total,
      botName: () => botName,
    });
    // Only the tag and game are compared: choosing the same game again may take this result.
    if (this.phase.t !== "searching" || this.phase.game !== game) {
      if (result.kind === "human") result.peer.link.close();
      return;
    }
    this.log("match_resolved", {
      game,
      opponent: result.kind === "human" ? "human" : "bot",
      via: result.kind === "human" ? result.peer.via : "bot",
      ms: Math.round(Date.now() - searchStarted),
    });
    this.setPhase(result.kind === "human" ? this.people!.playingPhase(game, result.peer) : this.buildMatch(game, result.name));
    this.draw();
    this.fit();
    this.resumeGame();
  }

  /** Back to the game menu; a game in progress is abandoned and the opponent told. */
  leaveGame(): void {
    if (this.phase.t === "playing") {
      this.log("game_abandoned", { game: this.phase.game });
      this.phase.match.close();
    }
    this.reset();
    this.draw();
    this.fit();
  }

  async dismiss(): Promise<void> {
    const phase = this.phase;
    if (phase.t === "confirm") {
      this.answerConfirm(false);
      return;
    }
    if (phase.t === "nearby" || phase.t === "setup") this.setPhase({ t: "offer" });
    if (phase.t === "playing") {
      this.log("game_abandoned", { game: phase.game });
      phase.match.close();
      this.stopTick();
      this.setPhase({ t: "offer" });
    }
    if (phase.t === "searching" || phase.t === "over") this.reset();
    this.offerOpen = false;
    await this.close();
  }

  answerConfirm(join: boolean): void {
    if (this.phase.t !== "confirm") return;
    const { resolve } = this.phase;
    resolve(join);
    this.setPhase({ t: "offer" });
    // On "Join" the card stays up for the caller's notice.
    if (!join) void this.close();
  }

  expandOffer(): void {
    this.offerOpen = true;
    this.log("offer_expanded");
    this.draw();
    this.fit();
  }

  rematch(over: OverPhase): void {
    if (over.human && this.people) this.people.requestRematch(over);
    else void this.start(over.game, over.opp);
  }

  // ---- Internal operations ----

  reset(): void {
    if (this.phase.t === "searching") this.phase.cancel();
    this.people?.hangUp();
    this.stopTick();
    this.setPhase({ t: "offer" });
    this.offerOpen = true;
  }

  async open(): Promise<void> {
    this.draw();
    this.card.classList.remove("leaving");
    await this.popup.show().catch(() => undefined);
    this.visible = true;
    // Restart the entrance animation even when the card was already up.
    this.card.classList.remove("appear");
    void this.card.offsetWidth;
    this.card.classList.add("appear");
    this.fit();
  }

  async close(): Promise<void> {
    this.visible = false;
    this.card.classList.add("leaving");
    await new Promise((resolve) => setTimeout(resolve, leaveAnimationMs));
    if (!this.visible) await this.popup.hide().catch(() => undefined);
  }

  /**
   * Sizes the window to the card at the next frame, when layout has settled.
   * The layout height, not the bounding box: the entrance animation scales the card.
   */
  fit(): void {
    requestAnimationFrame(() => {
      const height = Math.ceil(parseFloat(getComputedStyle(this.card).height));
      if (Number.isFinite(height)) this.popup.resize(height).catch(() => undefined);
    });
  }

  phaseKind(): Phase["t"] {
    return this.phase.t;
  }

  redraw(): void {
    this.draw();
    this.fit();
  }

  draw(): void {
    this.panels?.dropPanels();
    this.drawPhase();
    for (const child of this.card.children) child.classList.add("phase-in");
    for (const handle of this.card.querySelectorAll<HTMLElement>(".header, .pill")) makeDraggable(handle, this.host);
  }

  drawPhase(): void {
    this.card.replaceChildren(...toNodes(drawScreen(this.phase, this.offerOpen, this, this.panels)));
  }

  buildMatch(game: GameId, botName: string): PlayingPhase {
    const setup = matchSetups[game];
    const clock = setup.clocked ? newChessClock() : undefined;
    const match: AnyMatch = new Match(setup.game, setup.botRemote(), () => this.onMatchChange(match), { ...setup.options, mySeat: 0 });
    return { t: "playing", game, opp: botName, human: false, startedAt: Date.now(), match, render: setup.board(clock), clock };
  }

  onMatchChange(match: AnyMatch): void {
    const playing = this.phase;
    if (playing.t !== "playing" || playing.match !== match) return;
    if (match.outcome) {
      this.stopTick();
      const result = match.personal ?? "drew";
      this.log("game_finished", { game: playing.game, result, secs: Math.round((Date.now() - playing.startedAt) / 1000) });
      setTimeout(() => this.showResult(playing), resultDelayMs);
    }
    this.redrawBody();
  }

  redrawBody(): void {
    const playing = this.phase;
    if (playing.t !== "playing") return;
    const body = this.card.querySelector<HTMLElement>(".body");
    if (body) playing.render(body, playing.match);
  }

  resumeGame(): void {
    const playing = this.phase;
    if (playing.t !== "playing") return;
    playing.match.resume();
    if (!playing.clock || playing.match.outcome) return;
    this.stopTick();
    this.tick = startClockTick(
      playing.match,
      playing.clock,
      (seat) => this.clockExpired(playing, seat),
      () => {
        if (this.phase === playing) this.redrawBody();
      },
    );
  }

  clockExpired(playing: PlayingPhase, seat: Seat): void {
    if (this.flagHandled === playing) return;
    this.flagHandled = playing;
    const match = playing.match;
    if (seat === match.mySeat) match.flag();
    else if (!playing.human) match.forfeit(seat, "timeout");
    else this.people?.clockExpired(playing, seat);
  }

  pauseGame(): void {
    if (this.phase.t !== "playing") return;
    this.phase.match.pause();
    this.stopTick();
  }

  stopTick(): void {
    if (this.tick !== null) clearInterval(this.tick);
    this.tick = null;
    this.people?.stopGrace();
  }

  // ---- Helpers ----

  private showResult(playing: PlayingPhase): void {
    if (this.phase !== playing) return;
    const match = playing.match;
    match.release();
    const over: OverPhase = {
      t: "over",
      game: playing.game,
      opp: playing.opp,
      human: playing.human,
      left: match.opponentLeft,
      forfeited: match.opponentLeft,
      timeout: match.timedOut ?? undefined,
      waiting: false,
      result: match.personal ?? "drew",
    };
    if (playing.game === "blackjack" && !over.left) over.dealer = { state: match.state, seat: match.mySeat };
    this.setPhase(over);
    this.draw();
    this.fit();
    if (over.result === "won" && !over.left) confetti(this.card);
  }

  /** Every change of screen goes through here, so a pending join question is never left unanswered. */
  private setPhase(next: Phase): void {
    const previous = this.phase;
    this.phase = next;
    if (previous.t === "confirm" && previous !== next) previous.resolve(false);
  }

  private async agentStatus<T>(fallback: T): Promise<AgentStatus[] | T> {
    try {
      return await this.hooks.status();
    } catch {
      return fallback;
    }
  }

  private log(event: string, fields?: Record<string, unknown>): void {
    logEvent(this.host, event, fields);
  }
}

function toNodes(children: ReturnType<typeof drawScreen>): Node[] {
  return children
    .filter((c) => c !== null && c !== undefined && c !== false)
    .map((c) => (c instanceof Node ? c : document.createTextNode(String(c))));
}
