// The popup card's shell: it feeds the callers' and the card's events into the
// transition function and carries out the effects it returns on the window,
// the page, the timers, the matches and the usage log.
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
import type { CardPanels, PanelHost, PeopleHost, PeopleSide } from "./extensions";
import { matchSetups } from "./match-setup";
import {
  isGameId,
  newChessClock,
  searchPlan,
  type AnyMatch,
  type OverPhase,
  type Phase,
  type PlayingPhase,
  type SearchingPhase,
} from "./phase";
import { drawScreen, type ScreenActions } from "./screens";
import { animateSearchBar } from "./screens/search";
import { initialCardState, searchWanted, transition, type CardEvent, type CardState, type Effect } from "./transitions";

export interface ControllerOptions {
  root: HTMLElement;
  host: Host;
  hooks: AgentHooks;
  /** The setup, nearby, share and feedback panels, when built. */
  panels?: (controller: PanelHost) => CardPanels;
  /** Games against people, when built. */
  people?: (controller: PeopleHost) => PeopleSide;
  /** The search plan's and the bot names' random source. */
  random?: () => number;
}

const leaveAnimationMs = 160;
const resultDelayMs = 1400;
const noticeMs = 2600;

export class PopupController implements ScreenActions, PanelHost, PeopleHost {
  readonly card: HTMLElement;
  readonly host: Host;
  readonly hooks: AgentHooks;
  agents: AgentStatus[] = [];

  private state: CardState = initialCardState;
  private tick: ReturnType<typeof setInterval> | null = null;
  private readonly popup: PopupApi;
  private readonly random: () => number;
  private readonly panels: CardPanels | null;
  private readonly people: PeopleSide | null;

  constructor(options: ControllerOptions) {
    this.hooks = options.hooks;
    this.host = options.host;
    this.popup = new PopupApi(options.host);
    this.random = options.random ?? Math.random;
    this.card = document.createElement("section");
    this.card.className = "card";
    options.root.append(this.card);
    this.panels = options.panels?.(this) ?? null;
    this.people = options.people?.(this) ?? null;
  }

  /** The screen on show. */
  get phase(): Phase {
    return this.state.phase;
  }

  phaseKind(): Phase["t"] {
    return this.state.phase.t;
  }

  // ---- Entry points ----

  /** An agent has been busy for a while: offer a game, or bring back the one in play. */
  agentBusy(): Promise<void> {
    return this.send({ t: "agentBusy" });
  }

  /** Every agent is idle: withdraw the offer and pause a bot game; a person's game goes on. */
  agentIdle(): Promise<void> {
    return this.send({ t: "agentIdle" });
  }

  /** The tray's "Play a game now": the full menu, or the game in play. */
  playNow(): Promise<void> {
    return this.send({ t: "playNow" });
  }

  /** The setup card with fresh agent status; a match in play goes on without a screen. */
  async showSetup(): Promise<void> {
    this.agents = await this.agentStatus(this.agents);
    await this.send({ t: "showSetup" });
  }

  async showSetupIfNeeded(): Promise<void> {
    const agents = await this.agentStatus(null);
    if (agents && !agents.some((agent) => agent.installed)) await this.showSetup();
  }

  openNearby(): Promise<void> {
    return this.send({ t: "openNearby" });
  }

  /** Development start of one game; anything but a known game id is ignored. */
  async devStart(game: unknown): Promise<void> {
    if (isGameId(game)) await this.send({ t: "devStart", game });
  }

  /** Asks whether to join an office; never interrupts a game. */
  confirmJoin(code: string): Promise<boolean> {
    return new Promise((resolve) => void this.send({ t: "confirmJoin", code, resolve }));
  }

  /** A short notice, then the popup hides; never shown over a game. */
  notice(text: string): Promise<void> {
    return this.send({ t: "notice", text });
  }

  // ---- Games against people ----

  /** A challenge may be taken only while the card is up on a screen that a game can replace. */
  isAvailable(): boolean {
    const t = this.state.phase.t;
    return this.state.visible && (t === "offer" || t === "searching" || t === "notice");
  }

  incoming(playing: PlayingPhase, via: string): void {
    void this.send({ t: "incoming", playing, via });
  }

  rematchWaiting(over: OverPhase): void {
    void this.send({ t: "rematchWaiting", over });
  }

  rematchStarted(over: OverPhase, playing: PlayingPhase): void {
    void this.send({ t: "rematchStarted", over, playing });
  }

  personLeft(over: OverPhase): void {
    void this.send({ t: "personLeft", over });
  }

  // ---- Card actions ----

  /** Searches for an opponent, then plays: a person if one accepts in time, else a bot. */
  async start(game: GameId, opponent?: string): Promise<void> {
    const plan = searchPlan(this.random);
    const cancelHandle = new AbortController();
    const searching: SearchingPhase = { t: "searching", game, plan, cancel: () => cancelHandle.abort() };
    void this.send({ t: "searchStarted", searching });

    const searchStarted = Date.now();
    const botName = opponent ?? pickBotName(this.random);
    const result = await findOpponent(game, {
      finders: this.people?.finders(cancelHandle.signal) ?? {},
      timeoutMs: plan.total,
      botName: () => botName,
    });
    if (!searchWanted(this.state.phase, game)) {
      if (result.kind === "human") result.peer.link.close();
      return;
    }
    const ms = Math.round(Date.now() - searchStarted);
    if (result.kind === "human") {
      await this.send({ t: "matchFound", playing: this.people!.playingPhase(game, result.peer), via: result.peer.via, ms });
    } else {
      await this.send({ t: "matchFound", playing: this.buildMatch(game, result.name), via: "bot", ms });
    }
  }

  /** Back to the game menu; a game in progress is abandoned and the opponent told. */
  leaveGame(): void {
    void this.send({ t: "leaveGame" });
  }

  dismiss(): Promise<void> {
    return this.send({ t: "dismiss" });
  }

  answerConfirm(join: boolean): void {
    void this.send({ t: "answerConfirm", join });
  }

  expandOffer(): void {
    void this.send({ t: "expandOffer" });
  }

  rematch(over: OverPhase): void {
    void this.send({ t: "rematch", over, withPerson: this.people !== null });
  }

  /** The change callback of every match the card plays. */
  onMatchChange(match: AnyMatch): void {
    const playing = this.state.phase;
    if (playing.t !== "playing" || playing.match !== match) return;
    if (match.outcome) void this.send({ t: "matchOutcome", playing, now: Date.now() });
    this.redrawBody();
  }

  // ---- The window and the card ----

  /** Draws the current screen again and fits the window to it. */
  redraw(): void {
    this.draw();
    this.fit();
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

  // ---- Effects ----

  /** Runs one event through the transitions; effects before the first window wait run at once. */
  private send(event: CardEvent): Promise<void> {
    const step = transition(this.state, event);
    this.state = step.state;
    return this.run(step.effects);
  }

  private async run(effects: Effect[]): Promise<void> {
    for (const effect of effects) {
      const pending = this.apply(effect);
      if (pending) await pending;
    }
  }

  private apply(effect: Effect): Promise<void> | void {
    switch (effect.t) {
      case "draw":
        return this.redraw();
      case "open":
        if (!effect.background) return this.open();
        void this.open();
        return;
      case "close":
        return this.close();
      case "log":
        return logEvent(this.host, effect.event, effect.fields);
      case "answer":
        return effect.resolve(effect.join);
      case "cancelSearch":
        return effect.cancel();
      case "animateSearch":
        return animateSearchBar(this.card, effect.totalMs);
      case "search":
        return this.start(effect.game, effect.opponent);
      case "hangUp":
        return this.people?.hangUp();
      case "stopTick":
        return this.stopTick();
      case "resume":
        return this.resumeGame(effect.playing);
      case "pause":
        effect.match.pause();
        return this.stopTick();
      case "closeMatch":
        return effect.match.close();
      case "releaseMatch":
        return effect.match.release();
      case "noticeTimer":
        setTimeout(() => void this.send({ t: "noticeOver", notice: effect.notice }), noticeMs);
        return;
      case "resultTimer":
        setTimeout(
          () => void this.send({ t: "resultDue", playing: effect.playing, personGone: this.people?.personGone() ?? false }),
          resultDelayMs,
        );
        return;
      case "confetti":
        return confetti(this.card);
      case "requestRematch":
        return this.people?.requestRematch(effect.over);
      case "flag":
        return effect.match.flag();
      case "forfeit":
        return effect.match.forfeit(effect.seat, "timeout");
      case "personClockOut":
        return this.people?.clockExpired(effect.playing, effect.seat);
    }
  }

  private async open(): Promise<void> {
    this.draw();
    this.card.classList.remove("leaving");
    await this.popup.show().catch(() => undefined);
    this.state = { ...this.state, visible: true };
    // Restart the entrance animation even when the card was already up.
    this.card.classList.remove("appear");
    void this.card.offsetWidth;
    this.card.classList.add("appear");
    this.fit();
  }

  private async close(): Promise<void> {
    this.state = { ...this.state, visible: false };
    this.card.classList.add("leaving");
    await new Promise((resolve) => setTimeout(resolve, leaveAnimationMs));
    if (!this.state.visible) await this.popup.hide().catch(() => undefined);
  }

  private draw(): void {
    this.panels?.dropPanels();
    this.card.replaceChildren(...toNodes(drawScreen(this.state.phase, this.state.offerOpen, this, this.panels)));
    for (const child of this.card.children) child.classList.add("phase-in");
    for (const handle of this.card.querySelectorAll<HTMLElement>(".header, .pill")) makeDraggable(handle, this.host);
  }

  /** Draws the running match into the game card's body, without a new screen. */
  private redrawBody(): void {
    const playing = this.state.phase;
    if (playing.t !== "playing") return;
    const body = this.card.querySelector<HTMLElement>(".body");
    if (body) playing.render(body, playing.match);
  }

  private buildMatch(game: GameId, botName: string): PlayingPhase {
    const setup = matchSetups[game];
    const clock = setup.clocked ? newChessClock() : undefined;
    const match: AnyMatch = new Match(setup.game, setup.botRemote(), () => this.onMatchChange(match), { ...setup.options, mySeat: 0 });
    return { t: "playing", game, opp: botName, human: false, startedAt: Date.now(), match, render: setup.board(clock), clock };
  }

  private resumeGame(playing: PlayingPhase): void {
    playing.match.resume();
    if (!playing.clock || playing.match.outcome) return;
    // Only the tick restarts: a person's grace, if running, keeps its time.
    this.clearTick();
    this.tick = startClockTick(
      playing.match,
      playing.clock,
      (seat: Seat) => void this.send({ t: "clockOut", playing, seat }),
      () => {
        if (this.state.phase === playing) this.redrawBody();
      },
    );
  }

  private stopTick(): void {
    this.clearTick();
    this.people?.stopGrace();
  }

  private clearTick(): void {
    if (this.tick !== null) clearInterval(this.tick);
    this.tick = null;
  }

  private async agentStatus<T>(fallback: T): Promise<AgentStatus[] | T> {
    try {
      return await this.hooks.status();
    } catch {
      return fallback;
    }
  }
}

function toNodes(children: ReturnType<typeof drawScreen>): Node[] {
  return children
    .filter((c) => c !== null && c !== undefined && c !== false)
    .map((c) => (c instanceof Node ? c : document.createTextNode(String(c))));
}
