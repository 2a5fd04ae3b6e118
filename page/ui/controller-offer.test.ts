// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { agentStatus, controllerHarness } from "./testing/controller-harness";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the offer", () => {
  it("agentBusy shows the small pill, after the window has been shown, and fits the window to the card", async () => {
    const h = controllerHarness();
    h.card.style.height = "52.2px";
    let appearedBeforeShow: boolean | null = null;
    h.host.on("show_popup", () => {
      appearedBeforeShow = h.card.classList.contains("appear");
      return null;
    });

    await h.ctl.agentBusy();
    expect(appearedBeforeShow).toBe(false);
    expect(h.card.classList.contains("appear")).toBe(true);
    expect(h.text(".pill-text")).toEqual(["Play a game while you wait"]);
    expect(h.card.querySelector(".menu")).toBeNull();
    expect(h.eventNames()).toEqual(["offer_shown"]);
    expect(h.host.callsOf("resize_popup")).toEqual([]);

    await vi.advanceTimersByTimeAsync(20);
    expect(h.host.callsOf("resize_popup")).toEqual([{ height: 53 }]);
  });

  it("the tray's play opens the full menu of four games, in order", async () => {
    const h = controllerHarness();
    await h.ctl.playNow();
    expect(h.text(".header .title")).toEqual(["Play a game while you wait"]);
    expect(h.text(".menu .tile b")).toEqual(["Rock Paper Scissors", "Chess", "Tic-tac-toe", "Blackjack"]);
    expect(h.text(".menu .tile .sub")).toEqual(["Best of 3", "3 minute", "Classic", "Beat the dealer"]);
    expect([...h.card.querySelectorAll(".header .icon-btn")].map((b) => b.getAttribute("title"))).toEqual(["Close"]);
    expect(h.eventNames()).toEqual([]);
  });

  it("a click on the pill opens the menu and logs it", async () => {
    const h = controllerHarness();
    await h.ctl.agentBusy();
    h.click(".pill");
    expect(h.text(".menu .tile b")).toHaveLength(4);
    expect(h.eventNames()).toEqual(["offer_shown", "offer_expanded"]);
    expect([...h.card.children].every((child) => child.classList.contains("phase-in"))).toBe(true);
  });

  it("the pill's cross closes the popup without opening the menu or logging a dismissal", async () => {
    const h = controllerHarness();
    await h.ctl.agentBusy();
    h.click('.pill .icon-btn[title="Not now"]');
    expect(h.card.classList.contains("leaving")).toBe(true);
    expect(h.card.querySelector(".menu")).toBeNull();
    await vi.advanceTimersByTimeAsync(159);
    expect(h.windowCalls()).toEqual(["show_popup"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.windowCalls()).toEqual(["show_popup", "hide_popup"]);
    expect(h.eventNames()).toEqual(["offer_shown"]);
  });

  it("agentIdle while the offer is up logs the dismissal and hides the popup", async () => {
    const h = controllerHarness();
    await h.ctl.agentBusy();
    const idle = h.ctl.agentIdle();
    await vi.advanceTimersByTimeAsync(160);
    await idle;
    expect(h.eventNames()).toEqual(["offer_shown", "offer_dismissed"]);
    expect(h.windowCalls()).toEqual(["show_popup", "hide_popup"]);

    // Already hidden: nothing more to dismiss.
    void h.ctl.agentIdle();
    await vi.advanceTimersByTimeAsync(200);
    expect(h.eventNames()).toEqual(["offer_shown", "offer_dismissed"]);
  });

  it("does not hide a card that was reopened during the leaving animation", async () => {
    const h = controllerHarness();
    await h.ctl.agentBusy();
    void h.ctl.agentIdle();
    await vi.advanceTimersByTimeAsync(100);
    await h.ctl.agentBusy();
    await vi.advanceTimersByTimeAsync(200);
    expect(h.windowCalls()).toEqual(["show_popup", "show_popup"]);
    expect(h.card.classList.contains("leaving")).toBe(false);
  });

  it("draws headers and pills as drag handles", async () => {
    const h = controllerHarness();
    await h.ctl.agentBusy();
    const pill = h.card.querySelector(".pill")!;
    pill.dispatchEvent(new PointerEvent("pointerdown", { button: 0, clientX: 10, clientY: 10, bubbles: true }));
    document.dispatchEvent(new PointerEvent("pointermove", { clientX: 20, clientY: 10, bubbles: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.host.callsOf("begin_drag")).toHaveLength(1);
  });
});

describe("the join question", () => {
  it.each([
    ["Join", true, ["show_popup"]],
    ["Not now", false, ["show_popup", "hide_popup"]],
  ])("%s answers %s", async (button, answer, windowCalls) => {
    const h = controllerHarness();
    const joined = h.ctl.confirmJoin("K7QX2M");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.text(".header .title")).toEqual(["Invite"]);
    expect(h.text(".lead")).toEqual(["Join office K7QX2M?"]);
    expect(h.text(".note")).toEqual([
      "People in this office will see your first name and can challenge you to games. Only join if you know who sent this.",
    ]);
    const buttons = [...h.card.querySelectorAll<HTMLButtonElement>(".row .btn")];
    expect(buttons.map((b) => [b.textContent, b.classList.contains("primary")])).toEqual([
      ["Join", true],
      ["Not now", false],
    ]);
    buttons.find((b) => b.textContent === button)!.click();
    await expect(joined).resolves.toBe(answer);
    await vi.advanceTimersByTimeAsync(200);
    expect(h.windowCalls()).toEqual(windowCalls);
    expect(h.ctl.phase.t).toBe("offer");
  });

  it("the header's Close answers no", async () => {
    const h = controllerHarness();
    const joined = h.ctl.confirmJoin("K7QX2M");
    await vi.advanceTimersByTimeAsync(0);
    h.click('.header .icon-btn[title="Close"]');
    await expect(joined).resolves.toBe(false);
  });

  it("a question replaced by another screen is answered no rather than left hanging", async () => {
    const h = controllerHarness();
    const joined = h.ctl.confirmJoin("K7QX2M");
    await vi.advanceTimersByTimeAsync(0);
    void h.ctl.openNearby();
    await expect(joined).resolves.toBe(false);
  });

  it("stays on screen through agent activity", async () => {
    const h = controllerHarness();
    void h.ctl.confirmJoin("K7QX2M");
    await vi.advanceTimersByTimeAsync(0);
    void h.ctl.agentIdle();
    await vi.advanceTimersByTimeAsync(200);
    await h.ctl.agentBusy();
    expect(h.text(".lead")).toEqual(["Join office K7QX2M?"]);
    expect(h.eventNames()).toEqual(["offer_shown"]);
  });
});

describe("notices", () => {
  it("shows the text alone for 2600 ms, then hides the popup", async () => {
    const h = controllerHarness();
    await h.ctl.notice("Joined office K7QX2M");
    expect(h.text(".pill.static")).toEqual(["Joined office K7QX2M"]);
    expect(h.card.querySelectorAll("button, .header")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(2599);
    expect(h.windowCalls()).toEqual(["show_popup"]);
    await vi.advanceTimersByTimeAsync(161);
    expect(h.windowCalls()).toEqual(["show_popup", "hide_popup"]);
    expect(h.ctl.phase.t).toBe("offer");
  });

  it("gives each of two notices in a row its full time", async () => {
    const h = controllerHarness();
    await h.ctl.notice("Joined office K7QX2M");
    await vi.advanceTimersByTimeAsync(1000);
    await h.ctl.notice("Left office K7QX2M");
    await vi.advanceTimersByTimeAsync(2599);
    expect(h.text(".pill.static")).toEqual(["Left office K7QX2M"]);
    expect(h.windowCalls()).toEqual(["show_popup", "show_popup"]);
    await vi.advanceTimersByTimeAsync(161);
    expect(h.windowCalls()).toEqual(["show_popup", "show_popup", "hide_popup"]);
  });

  it("does not close the card when the user moved on before the notice ran out", async () => {
    const h = controllerHarness();
    await h.ctl.notice("Joined office K7QX2M");
    await h.ctl.playNow();
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.windowCalls()).toEqual(["show_popup", "show_popup"]);
    expect(h.text(".menu .tile")).toHaveLength(4);
  });
});

describe("setup and nearby cards", () => {
  it("showSetupIfNeeded opens the setup card only when no agent is connected", async () => {
    const agents = [agentStatus("claude", false), agentStatus("codex", false)];
    const none = controllerHarness({}, agents);
    await none.ctl.showSetupIfNeeded();
    expect(none.ctl.phase.t).toBe("setup");
    expect(none.text(".header .title")).toEqual(["Quon"]);
    expect([...none.card.querySelectorAll(".header .icon-btn")].map((b) => b.getAttribute("title"))).toEqual(["Close"]);
    expect(none.ctl.agents).toEqual(agents);

    const some = controllerHarness({}, [agentStatus("claude", false), agentStatus("codex", true)]);
    await some.ctl.showSetupIfNeeded();
    expect(some.ctl.phase.t).toBe("offer");
    expect(some.windowCalls()).toEqual([]);
  });

  it("draws the panels' content and header buttons when panels are plugged in", async () => {
    const toggleFeedback = vi.fn();
    const toggleShare = vi.fn();
    const dropPanels = vi.fn();
    const h = controllerHarness({
      panels: () => ({
        setupBody: () => [document.createTextNode("agents here")],
        nearbyBody: () => ["nearby here"],
        menuStrip: () => ["strip"],
        toggleFeedback,
        toggleShare,
        dropPanels,
      }),
    });
    await h.ctl.openNearby();
    expect(dropPanels).toHaveBeenCalled();
    expect(h.text(".header .title")).toEqual(["Nearby play"]);
    expect(h.card.textContent).toContain("nearby here");
    const tooltips = [...h.card.querySelectorAll(".header .icon-btn")].map((b) => b.getAttribute("title"));
    expect(tooltips).toEqual(["Send feedback", "Invite a builder", "Close"]);
    h.click('.icon-btn[title="Send feedback"]');
    h.click('.icon-btn[title="Invite a builder"]');
    expect([toggleFeedback.mock.calls.length, toggleShare.mock.calls.length]).toEqual([1, 1]);

    h.click('.icon-btn[title="Close"]');
    await h.ctl.playNow();
    expect(h.text(".menu .tile")).toHaveLength(4);
    expect(h.card.textContent).toContain("strip");
    await h.ctl.showSetup();
    expect(h.card.textContent).toContain("agents here");
  });

  it("a setup card left open becomes the offer pill when an agent gets busy", async () => {
    const h = controllerHarness();
    await h.ctl.showSetup();
    await h.ctl.agentBusy();
    expect(h.text(".pill-text")).toEqual(["Play a game while you wait"]);
  });
});
