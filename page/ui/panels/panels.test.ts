// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentStatus } from "../../agents/agent-hooks";
import type { FeedbackResult } from "../../net/feedback-client";
import { agentStatus, controllerHarness } from "../testing/controller-harness";
import { cardPanels } from ".";
import type { Panels } from ".";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const codexNote = "Codex asks you to approve new hooks once: type /hooks in Codex and trust Quon.";

function status(id: "claude" | "codex", detected: boolean, installed: boolean): AgentStatus {
  return { ...agentStatus(id, installed), detected, ...(id === "codex" ? { afterEnable: codexNote } : {}) };
}

interface Options {
  agents?: AgentStatus[];
  enabled?: AgentStatus[];
  nearby?: boolean | null;
  where?: string | null;
  wager?: "up" | "down" | null;
  feedback?: (text: string) => Promise<FeedbackResult>;
}

/** The real card with the panels over fakes of the preference, the feedback client and the installer. */
function panelCard(options: Options = {}) {
  let nearbyOn = options.nearby ?? null;
  let wager = options.wager ?? null;
  const nearby = { isOn: () => nearbyOn, where: () => options.where ?? null, set: vi.fn((on: boolean) => void (nearbyOn = on)) };
  const signals = {
    wagerAnswer: () => wager,
    voteWager: vi.fn((yes: boolean) => void (wager = yes ? "up" : "down")),
    sendFeedback: vi.fn(options.feedback ?? (async () => "ok" as const)),
  };
  let panels!: Panels;
  const make = cardPanels({
    nearby,
    signals,
    inviteText: () => "Play quick games with me while our AI agents work: https://r.test/join/K7MQ2P",
  });
  const h = controllerHarness(
    {
      panels: (card) => {
        panels = make(card) as Panels;
        return panels;
      },
    },
    options.agents ?? [],
  );
  const enable = vi.fn(async () => options.enabled ?? []);
  (h.ctl.hooks as unknown as { enable: typeof enable }).enable = enable;
  h.host.on("copy_text", () => null);
  const button = (text: string) => [...h.card.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text);
  return { h, panels, nearby, signals, enable, button };
}

describe("setup card", () => {
  it("with no agent found shows both rows as not installed and a disabled button", async () => {
    const { h, button } = panelCard({ agents: [status("claude", false, false), status("codex", false, false)] });
    await h.ctl.showSetup();
    expect(h.text(".lead")).toEqual(["Play a quick game while your AI agent works."]);
    expect(h.text(".agent-row .agent-name")).toEqual(["Claude Code", "Codex"]);
    expect(h.text(".agent-row .note")).toEqual(["Not installed", "Not installed"]);
    expect([...h.card.querySelectorAll(".status-dot")].map((d) => d.className)).toEqual(["status-dot off", "status-dot off"]);
    expect(button("No agents found")?.disabled).toBe(true);
    expect(h.card.querySelectorAll(".header .icon-btn")).toHaveLength(1);
  });

  it("Connect with only Codex found connects it, logs it and shows the note and Done", async () => {
    const { h, panels, enable, button } = panelCard({
      agents: [status("claude", false, false), status("codex", true, false)],
      enabled: [status("claude", false, false), status("codex", true, true)],
    });
    await h.ctl.showSetup();
    expect(h.text(".agent-row .note")).toEqual(["Not installed", "Found"]);
    expect(h.text(".setup-note")[0]).toMatch(/^One click connects the agents above/);

    button("Connect")!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(enable).toHaveBeenCalledTimes(1);
    expect(panels.setupDone).toBe(true);
    expect(h.events()).toContainEqual({ event: "hooks_installed", agents: "codex" });
    expect(h.text(".agent-row .note")).toEqual(["Not installed", "Connected"]);
    expect([...h.card.querySelectorAll(".status-dot")].map((d) => d.className)).toEqual(["status-dot off", "status-dot on"]);
    expect(h.text(".setup-note")).toEqual([codexNote]);

    button("Done")!.click();
    expect(h.ctl.phase.t).toBe("offer");
    expect(h.card.classList.contains("leaving")).toBe(true);

    // Opening the card again starts over from fresh status.
    await h.ctl.showSetup();
    expect(panels.setupDone).toBe(false);
    expect(button("Connect")).toBeDefined();
  });

  it("with both connected, Connect logs both ids in catalogue order; a failure shows in its row and still ends in Done", async () => {
    const failed = { ...status("codex", true, false), error: "Couldn't update its settings file" };
    const { h, button } = panelCard({
      agents: [status("claude", true, true), status("codex", true, false)],
      enabled: [status("claude", true, true), failed],
    });
    await h.ctl.showSetup();
    expect([...h.card.querySelectorAll(".status-dot")].map((d) => d.className)).toEqual(["status-dot on", "status-dot ready"]);
    button("Connect")!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.events()).toContainEqual({ event: "hooks_installed", agents: "claude" });
    expect(h.text(".agent-row .note")).toEqual(["Connected", "Couldn't update its settings file"]);
    expect(button("Done")).toBeDefined();

    const both = panelCard({
      agents: [status("claude", true, true), status("codex", true, true)],
      enabled: [status("claude", true, true), status("codex", true, true)],
    });
    await both.h.ctl.showSetup();
    both.button("Connect")!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(both.h.events()).toContainEqual({ event: "hooks_installed", agents: "claude,codex" });
  });
});

describe("nearby card", () => {
  it.each([
    [null, null, "Play people in your area?", /^Quon works out roughly where you are/, ["Turn on", "Not now"]],
    [false, "Lyon", "Play people in your area?", /You can turn it off at any time\.$/, ["Turn on", "Not now"]],
    [true, null, "Nearby play is on", /They see your first name\.$/, ["Turn off", "Close"]],
    [true, "Lyon", "Nearby play is on", /They see your first name\. Matching around: Lyon\.$/, ["Turn off", "Close"]],
  ])("answer %s, area %s", async (answer, where, lead, dim, buttons) => {
    const { h } = panelCard({ nearby: answer, where });
    await h.ctl.openNearby();
    expect(h.text(".header .title")).toEqual(["Nearby play"]);
    expect(h.text(".lead")).toEqual([lead]);
    expect(h.text(".body .note")[0]).toMatch(dim);
    expect(h.text(".body .btn")).toEqual(buttons);
  });

  it("Turn on switches the card to the on texts without closing it; Not now closes", async () => {
    const { h, nearby, button } = panelCard({ nearby: null });
    await h.ctl.openNearby();
    button("Turn on")!.click();
    expect(nearby.set).toHaveBeenCalledWith(true);
    expect(h.ctl.phase.t).toBe("nearby");
    expect(h.text(".lead")).toEqual(["Nearby play is on"]);
    button("Turn off")!.click();
    expect(nearby.set).toHaveBeenLastCalledWith(false);
    button("Not now")!.click();
    expect(h.ctl.phase.t).toBe("offer");
    expect(h.card.classList.contains("leaving")).toBe(true);
  });
});

describe("share and feedback panels", () => {
  const openMenu = async (options: Options = {}) => {
    const c = panelCard({ nearby: false, wager: "up", ...options });
    await c.h.ctl.playNow();
    return c;
  };
  const headerButton = (card: HTMLElement, title: string) => card.querySelector<HTMLButtonElement>(`.header [title="${title}"]`)!;

  it("Copy invite copies the invitation, logs it and reads Copied ✓ for 1800 ms", async () => {
    const { h, button } = await openMenu();
    headerButton(h.card, "Invite a builder").click();
    expect(h.card.children[1].className).toBe("share-panel");
    expect(h.text(".share-panel b")).toEqual(["Invite a builder"]);

    button("Copy invite")!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.host.callsOf("copy_text")).toEqual([
      { text: "Play quick games with me while our AI agents work: https://r.test/join/K7MQ2P" },
    ]);
    expect(h.eventNames()).toContain("invite_copied");
    expect(button("Copied ✓")).toBeDefined();
    await vi.advanceTimersByTimeAsync(1799);
    expect(button("Copied ✓")).toBeDefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(button("Copy invite")).toBeDefined();

    headerButton(h.card, "Invite a builder").click();
    expect(h.card.querySelector(".share-panel")).toBeNull();
  });

  it("a refused copy leaves the button as it was and logs nothing", async () => {
    const { h, button } = await openMenu();
    h.host.on("copy_text", () => Promise.reject(new Error("no clipboard")));
    headerButton(h.card, "Invite a builder").click();
    button("Copy invite")!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(button("Copy invite")).toBeDefined();
    expect(h.eventNames()).not.toContain("invite_copied");
  });

  it.each([
    ["ab", false],
    ["  ab  ", false],
    ["abc", true],
    [" a b ", true],
  ])("the text %j enables Send: %s", async (text, enabled) => {
    const { h, button } = await openMenu();
    headerButton(h.card, "Send feedback").click();
    const box = h.card.querySelector<HTMLTextAreaElement>(".feedback-text")!;
    expect(box.maxLength).toBe(1000);
    expect(button("Send")!.disabled).toBe(true);
    box.value = text;
    box.dispatchEvent(new Event("input"));
    expect(button("Send")!.disabled).toBe(!enabled);
  });

  it("a press on the text box makes the popup focusable, then focuses it; opening share closes feedback and gives the focus back", async () => {
    const { h } = await openMenu();
    headerButton(h.card, "Send feedback").click();
    const box = h.card.querySelector<HTMLTextAreaElement>(".feedback-text")!;
    expect(h.host.callsOf("popup_focusable")).toEqual([]);
    box.dispatchEvent(new Event("pointerdown"));
    expect(document.activeElement).not.toBe(box);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.host.callsOf("popup_focusable")).toEqual([{ on: true }]);
    expect(document.activeElement).toBe(box);

    headerButton(h.card, "Invite a builder").click();
    expect(h.card.querySelector(".feedback-panel")).toBeNull();
    expect(h.card.querySelector(".share-panel")).not.toBeNull();
    expect(h.host.callsOf("popup_focusable")).toEqual([{ on: true }, { on: false }]);

    headerButton(h.card, "Send feedback").click();
    expect(h.card.querySelector(".share-panel")).toBeNull();
    expect(h.card.querySelectorAll(".feedback-panel")).toHaveLength(1);
    h.ctl.redraw();
    expect(h.card.querySelector(".feedback-panel")).toBeNull();
    expect(h.host.callsOf("popup_focusable").at(-1)).toEqual({ on: false });
  });

  it("a sent feedback thanks, empties the box and closes the panel 1600 ms later", async () => {
    const { h, signals, button } = await openMenu();
    headerButton(h.card, "Send feedback").click();
    const box = h.card.querySelector<HTMLTextAreaElement>(".feedback-text")!;
    box.value = " more chess ";
    box.dispatchEvent(new Event("input"));
    button("Send")!.click();
    expect(button("Sending…")!.disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(signals.sendFeedback).toHaveBeenCalledWith(" more chess ");
    expect(h.text(".feedback-row .note")).toEqual(["Sent. Thank you, it really helps."]);
    expect(box.value).toBe("");
    expect(button("Sent")!.disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(1599);
    expect(h.card.querySelector(".feedback-panel")).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.card.querySelector(".feedback-panel")).toBeNull();
    expect(h.host.callsOf("popup_focusable").at(-1)).toEqual({ on: false });
  });

  it.each([
    ["slow", "That is a lot of feedback at once: try again in a while."],
    ["error", "Couldn't send. Check your connection and try again."],
  ] as const)("%s keeps the text and enables Send again", async (result, note) => {
    const { h, button } = await openMenu({ feedback: async () => result });
    headerButton(h.card, "Send feedback").click();
    const box = h.card.querySelector<HTMLTextAreaElement>(".feedback-text")!;
    box.value = "dark mode";
    box.dispatchEvent(new Event("input"));
    button("Send")!.click();
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.text(".feedback-row .note")).toEqual([note]);
    expect(box.value).toBe("dark mode");
    expect(button("Send")!.disabled).toBe(false);
    expect(h.card.querySelector(".feedback-panel")).not.toBeNull();
  });
});

describe("strip under the game tiles", () => {
  it("asks the nearby question while unanswered, then the poll", async () => {
    const { h, nearby, button } = panelCard({ nearby: null });
    await h.ctl.playNow();
    expect(h.text(".strip b")).toEqual(["Play people in your area?"]);
    expect(h.text(".strip .btn")).toEqual(["Turn on", "No thanks"]);
    button("No thanks")!.click();
    expect(nearby.set).toHaveBeenCalledWith(false);
    expect(h.text(".strip b")).toEqual(["If you could wager real money, would you?"]);
  });

  it("a Yes thanks for 1600 ms, then the poll is gone for good", async () => {
    const { h, signals, panels } = panelCard({ nearby: false });
    await h.ctl.playNow();
    expect([...h.card.querySelectorAll(".poll-btn")].map((b) => b.getAttribute("aria-label"))).toEqual(["Yes", "No"]);
    h.click('.poll-btn[aria-label="Yes"]');
    expect(signals.voteWager).toHaveBeenCalledWith(true);
    expect(h.text(".strip")).toEqual(["Thanks, that helps."]);
    await vi.advanceTimersByTimeAsync(1599);
    expect(h.text(".strip")).toEqual(["Thanks, that helps."]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.card.querySelector(".strip")).toBeNull();
    expect(panels.wagerPoll()).toEqual([]);
    h.ctl.redraw();
    expect(h.card.querySelector(".strip")).toBeNull();
  });

  it("the thanks timer leaves another screen alone", async () => {
    const { h } = panelCard({ nearby: false });
    await h.ctl.playNow();
    h.click('.poll-btn[aria-label="No"]');
    await h.ctl.openNearby();
    const drawn = h.card.firstElementChild;
    await vi.advanceTimersByTimeAsync(1600);
    expect(h.ctl.phase.t).toBe("nearby");
    expect(h.card.firstElementChild).toBe(drawn);
  });
});
