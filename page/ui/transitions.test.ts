import { describe, expect, it } from "vitest";
import type { AnyMatch, NoticePhase, OverPhase, Phase, PlayingPhase, SearchingPhase } from "./phase";
import { initialCardState, transition, type CardEvent, type CardState, type Effect } from "./transitions";

/** A playing phase over a stand-in match: the transitions only read its fields. */
function playing(fields: Partial<PlayingPhase> = {}, match: Partial<AnyMatch> = {}): PlayingPhase {
  const stand = {
    mySeat: 0,
    outcome: null,
    personal: null,
    opponentLeft: false,
    timedOut: null,
    state: {},
    ...match,
  } as unknown as AnyMatch;
  return { t: "playing", game: "chess", opp: "Ava", human: false, startedAt: 0, match: stand, render: () => undefined, ...fields };
}

const searching = (game: SearchingPhase["game"] = "chess"): SearchingPhase => ({
  t: "searching",
  game,
  plan: { total: 400 },
  cancel: () => undefined,
});
const confirm = (): Phase => ({ t: "confirm", code: "K7QX2M", resolve: () => undefined });
const over: OverPhase = { t: "over", game: "rps", opp: "Ava", human: false, left: false, forfeited: false, waiting: false, result: "won" };
const overPerson: OverPhase = { ...over, human: true };

/** Effects as short words, the way a reader checks their order. */
function words(effects: Effect[]): string[] {
  return effects.map((effect) => {
    if (effect.t === "log") return `log ${effect.event}`;
    if (effect.t === "answer") return `answer ${effect.join}`;
    if (effect.t === "open" && effect.background) return "open (background)";
    return effect.t;
  });
}

function step(phase: Phase, event: CardEvent, more: Partial<CardState> = {}) {
  const { state, effects } = transition({ ...initialCardState, phase, ...more }, event);
  return { phase: state.phase, offerOpen: state.offerOpen, effects: words(effects) };
}

const game = playing();
const personGame = playing({ human: true });
const offer: Phase = { t: "offer" };
const notice: Phase = { t: "notice", text: "Joined office K7QX2M" };
const underSetup: Phase = { t: "setup", paused: game };

describe("the card's transitions", () => {
  it.each<[string, Phase, CardEvent, Partial<CardState>, Phase["t"], boolean, string[]]>([
    // agentBusy: the pill, or the game in play; a question or notice stays on screen.
    ["busy offers the pill", offer, { t: "agentBusy" }, {}, "offer", false, ["log offer_shown", "open"]],
    ["busy turns setup into the pill", { t: "setup" }, { t: "agentBusy" }, {}, "offer", false, ["log offer_shown", "open"]],
    [
      "busy ends a search",
      searching(),
      { t: "agentBusy" },
      {},
      "offer",
      false,
      ["cancelSearch", "hangUp", "stopTick", "log offer_shown", "open"],
    ],
    ["busy brings back the game", game, { t: "agentBusy" }, {}, "playing", false, ["resume", "log game_resumed", "open"]],
    ["busy keeps a join question", confirm(), { t: "agentBusy" }, {}, "confirm", false, ["log offer_shown", "open"]],
    // agentIdle: hide, pause a bot, leave a person's game alone.
    ["idle withdraws a visible offer", offer, { t: "agentIdle" }, { visible: true }, "offer", false, ["log offer_dismissed", "close"]],
    ["idle with the card hidden logs nothing", offer, { t: "agentIdle" }, {}, "offer", false, ["close"]],
    ["idle pauses a bot game", game, { t: "agentIdle" }, { visible: true }, "playing", false, ["pause", "close"]],
    ["idle leaves a person's game running", personGame, { t: "agentIdle" }, { visible: true }, "playing", false, []],
    [
      "idle clears a result",
      over,
      { t: "agentIdle" },
      { visible: true },
      "offer",
      true,
      ["hangUp", "stopTick", "log offer_dismissed", "close"],
    ],
    ["idle keeps a notice for later", notice, { t: "agentIdle" }, { visible: true }, "notice", false, ["close"]],
    // playNow: the full menu or the game.
    ["play opens the menu", offer, { t: "playNow" }, {}, "offer", true, ["open"]],
    ["play replaces a notice with the menu", notice, { t: "playNow" }, {}, "offer", true, ["hangUp", "stopTick", "open"]],
    ["play keeps the setup card", { t: "setup" }, { t: "playNow" }, {}, "setup", false, ["open"]],
    ["play brings back the game", game, { t: "playNow" }, {}, "playing", false, ["resume", "open"]],
    // Screens that never interrupt a game.
    ["nearby waits for the game", game, { t: "openNearby" }, {}, "playing", false, []],
    [
      "nearby answers a pending question no",
      confirm(),
      { t: "openNearby" },
      {},
      "nearby",
      true,
      ["answer false", "hangUp", "stopTick", "open"],
    ],
    [
      "a join question in a game is answered no",
      game,
      { t: "confirmJoin", code: "K7QX2M", resolve: () => undefined },
      {},
      "playing",
      false,
      ["answer false"],
    ],
    [
      "a join question opens without waiting",
      offer,
      { t: "confirmJoin", code: "K7QX2M", resolve: () => undefined },
      {},
      "confirm",
      true,
      ["hangUp", "stopTick", "open (background)"],
    ],
    ["a notice in a game is dropped", game, { t: "notice", text: "Joined" }, {}, "playing", false, []],
    [
      "a notice opens, then times out",
      offer,
      { t: "notice", text: "Joined" },
      {},
      "notice",
      true,
      ["hangUp", "stopTick", "open", "noticeTimer"],
    ],
    ["a notice's timer closes its notice", notice, { t: "noticeOver", notice: notice as NoticePhase }, {}, "offer", false, ["close"]],
    [
      "a notice's timer leaves a later notice alone",
      notice,
      { t: "noticeOver", notice: { t: "notice", text: "Joined" } },
      {},
      "notice",
      false,
      [],
    ],
    ["dev start searches", offer, { t: "devStart", game: "rps" }, {}, "offer", true, ["hangUp", "stopTick", "open (background)", "search"]],
    // The setup card: a bot game waits under it, a person's game ends.
    ["setup pauses a bot game", game, { t: "showSetup" }, {}, "setup", false, ["pause", "stopTick", "open"]],
    [
      "setup ends a person's game",
      personGame,
      { t: "showSetup" },
      {},
      "setup",
      false,
      ["log game_abandoned", "closeMatch", "stopTick", "open"],
    ],
    ["setup again keeps the paused game", underSetup, { t: "showSetup" }, {}, "setup", false, ["open"]],
    ["busy brings back the game under setup", underSetup, { t: "agentBusy" }, {}, "playing", false, ["resume", "log game_resumed", "open"]],
    ["idle keeps the game under setup paused", underSetup, { t: "agentIdle" }, { visible: true }, "playing", false, ["close"]],
    ["Close on setup keeps its game for later", underSetup, { t: "dismiss" }, { offerOpen: true }, "playing", false, ["close"]],
    ["a notice waits for the game under setup", underSetup, { t: "notice", text: "Joined" }, {}, "setup", false, []],
    [
      "a search ends the game under setup",
      underSetup,
      { t: "devStart", game: "rps" },
      {},
      "offer",
      true,
      ["log game_abandoned", "closeMatch", "hangUp", "stopTick", "open (background)", "search"],
    ],
    [
      "a search ends the game in play",
      game,
      { t: "devStart", game: "rps" },
      {},
      "offer",
      true,
      ["log game_abandoned", "closeMatch", "hangUp", "stopTick", "open (background)", "search"],
    ],
    // The card's own buttons.
    ["expanding the pill", offer, { t: "expandOffer" }, {}, "offer", true, ["log offer_expanded", "draw"]],
    ["Join answers and keeps the card", confirm(), { t: "answerConfirm", join: true }, {}, "offer", false, ["answer true"]],
    ["Not now answers and closes", confirm(), { t: "answerConfirm", join: false }, {}, "offer", false, ["answer false", "close"]],
    ["an answer with no question does nothing", offer, { t: "answerConfirm", join: true }, {}, "offer", false, []],
    ["Close on a question answers no only", confirm(), { t: "dismiss" }, { offerOpen: true }, "offer", true, ["answer false", "close"]],
    ["Close abandons a game", game, { t: "dismiss" }, {}, "offer", false, ["log game_abandoned", "closeMatch", "stopTick", "close"]],
    ["Close ends a search", searching(), { t: "dismiss" }, {}, "offer", false, ["cancelSearch", "hangUp", "stopTick", "close"]],
    [
      "Back abandons a game for the menu",
      game,
      { t: "leaveGame" },
      {},
      "offer",
      true,
      ["log game_abandoned", "closeMatch", "hangUp", "stopTick", "draw"],
    ],
    ["Rematch against a bot searches again", over, { t: "rematch", over, withPerson: true }, {}, "over", false, ["search"]],
    [
      "Rematch against a person asks them",
      overPerson,
      { t: "rematch", over: overPerson, withPerson: true },
      {},
      "over",
      false,
      ["requestRematch"],
    ],
    // A search's end.
    [
      "a search starts",
      offer,
      { t: "searchStarted", searching: searching() },
      {},
      "searching",
      true,
      ["hangUp", "stopTick", "draw", "animateSearch", "log game_started"],
    ],
    [
      "a found match plays",
      searching(),
      { t: "matchFound", playing: game, via: "bot", ms: 400 },
      {},
      "playing",
      false,
      ["log match_resolved", "draw", "resume"],
    ],
    [
      "a found match for another game is dropped",
      searching("rps"),
      { t: "matchFound", playing: game, via: "bot", ms: 400 },
      {},
      "searching",
      false,
      [],
    ],
    ["a found match after leaving is dropped", offer, { t: "matchFound", playing: game, via: "bot", ms: 400 }, {}, "offer", false, []],
    // A person's challenge, taken while the card was up, and the rematch handshake.
    [
      "an incoming challenge replaces a search but keeps the person's channel",
      searching(),
      { t: "incoming", playing: personGame, via: "lan" },
      { visible: true },
      "playing",
      false,
      ["cancelSearch", "log match_resolved", "draw", "resume"],
    ],
    [
      "an incoming challenge replaces the pill",
      offer,
      { t: "incoming", playing: personGame, via: "relay" },
      {},
      "playing",
      false,
      ["log match_resolved", "draw", "resume"],
    ],
    ["a rematch request waits on the result card", overPerson, { t: "rematchWaiting", over: overPerson }, {}, "over", false, ["draw"]],
    [
      "an agreed rematch plays",
      overPerson,
      { t: "rematchStarted", over: overPerson, playing: personGame },
      {},
      "playing",
      false,
      ["log game_started", "draw", "resume"],
    ],
    [
      "a rematch agreed for an older card is dropped",
      offer,
      { t: "rematchStarted", over: overPerson, playing: personGame },
      {},
      "offer",
      false,
      [],
    ],
    ["a person who leaves takes Rematch away", overPerson, { t: "personLeft", over: overPerson }, {}, "over", false, ["draw"]],
  ])("%s", (_name, phase, event, more, nextPhase, offerOpen, effects) => {
    expect(step(phase, event, more)).toEqual({ phase: expect.objectContaining({ t: nextPhase }), offerOpen, effects });
  });

  it("never changes the state it is given", () => {
    const state: CardState = { ...initialCardState, phase: searching(), visible: true };
    const copy = { ...state };
    transition(state, { t: "dismiss" });
    expect(state).toEqual(copy);
  });
});

describe("a match's end", () => {
  const won = { outcome: { winner: 0 }, personal: "won" } as const;

  it("logs the result with whole seconds and waits before the result card", () => {
    const finished = playing({ startedAt: 1000 }, won);
    const { effects } = transition({ ...initialCardState, phase: finished }, { t: "matchOutcome", playing: finished, now: 62_600 });
    expect(words(effects)).toEqual(["stopTick", "log game_finished", "resultTimer"]);
    expect(effects[1]).toMatchObject({ fields: { game: "chess", result: "won", secs: 62 } });
  });

  it.each([
    ["a win", {}, { result: "won", left: false, forfeited: false }, ["releaseMatch", "draw", "confetti"]],
    ["a win because they left", { opponentLeft: true }, { result: "won", left: true, forfeited: true }, ["releaseMatch", "draw"]],
    ["a loss on time", { personal: "lost", timedOut: "me" }, { result: "lost", timeout: "me" }, ["releaseMatch", "draw"]],
    ["a draw", { personal: null }, { result: "drew" }, ["releaseMatch", "draw"]],
  ] as const)("shows %s on the result card", (_name, match, overFields, effects) => {
    const finished = playing({}, { ...won, ...match });
    const next = transition({ ...initialCardState, phase: finished }, { t: "resultDue", playing: finished });
    expect(next.state.phase).toMatchObject({ t: "over", game: "chess", opp: "Ava", waiting: false, ...overFields });
    expect(words(next.effects)).toEqual(effects);
  });

  it("logs an incoming match with no search time, and marks a waiting or departed person's card", () => {
    const incoming = transition({ ...initialCardState, phase: offer }, { t: "incoming", playing: personGame, via: "lan" });
    expect(incoming.effects[0]).toEqual({
      t: "log",
      event: "match_resolved",
      fields: { game: "chess", opponent: "human", via: "lan", ms: 0, incoming: true },
    });
    const waiting = transition({ ...initialCardState, phase: overPerson }, { t: "rematchWaiting", over: overPerson }).state.phase;
    expect(waiting).toMatchObject({ waiting: true, left: false });
    const started = transition(
      { ...initialCardState, phase: waiting },
      { t: "rematchStarted", over: waiting as OverPhase, playing: personGame },
    );
    expect(started.effects[0]).toMatchObject({ fields: { game: "chess", rematch: true } });
    const left = transition({ ...initialCardState, phase: overPerson }, { t: "personLeft", over: overPerson }).state.phase;
    expect(left).toMatchObject({ left: true, forfeited: false, result: "won" });
  });

  it("offers no rematch with a person who went after the last move", () => {
    const finished = playing({ human: true }, won);
    const next = transition({ ...initialCardState, phase: finished }, { t: "resultDue", playing: finished, personGone: true });
    expect(next.state.phase).toMatchObject({ t: "over", left: true, forfeited: false, result: "won" });
    expect(words(next.effects)).toEqual(["releaseMatch", "draw", "confetti"]);
  });

  it("keeps both seats of a blackjack hand for the dealer line, unless they left", () => {
    const hand = { dealer: [] };
    const finished = playing({ game: "blackjack" }, { ...won, state: hand, mySeat: 1 });
    expect(transition({ ...initialCardState, phase: finished }, { t: "resultDue", playing: finished }).state.phase).toMatchObject({
      dealer: { state: hand, seat: 1 },
    });
    const left = playing({ game: "blackjack" }, { ...won, opponentLeft: true });
    expect(transition({ ...initialCardState, phase: left }, { t: "resultDue", playing: left }).state.phase).not.toHaveProperty("dealer");
  });

  it("shows no result once the card has moved on", () => {
    const finished = playing({}, won);
    const next = transition({ ...initialCardState, phase: playing() }, { t: "resultDue", playing: finished });
    expect(next.effects).toEqual([]);
    expect(next.state.phase.t).toBe("playing");
  });
});

describe("a chess clock that runs out", () => {
  it.each([
    ["the user's clock flags the user", playing(), 0, "flag"],
    ["a bot's clock forfeits the bot", playing(), 1, "forfeit"],
    ["a person's clock goes to the person side", playing({ human: true }), 1, "personClockOut"],
  ] as const)("%s, once per match", (_name, phase, seat, effect) => {
    const first = transition({ ...initialCardState, phase }, { t: "clockOut", playing: phase, seat });
    expect(words(first.effects)).toEqual([effect]);
    expect(transition(first.state, { t: "clockOut", playing: phase, seat }).effects).toEqual([]);
  });
});
