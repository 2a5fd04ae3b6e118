import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../testing/fake-host";
import { AgentActivity, busyExpiryMs, offerDelayMs } from "./activity";

const minute = 60_000;

function setup() {
  const targets = { agentBusy: vi.fn(async () => {}), agentIdle: vi.fn(async () => {}), devStart: vi.fn() };
  const host = new FakeHost();
  const activity = new AgentActivity(targets);
  activity.listen(host);
  const report = (payload: unknown) => host.emit("agent", payload);
  return { targets, host, activity, report };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("AgentActivity", () => {
  it("offers once, 3000 ms after the first busy report", () => {
    const { targets, report } = setup();
    report("busy|claude");
    vi.advanceTimersByTime(offerDelayMs - 1);
    expect(targets.agentBusy).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(targets.agentBusy).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10 * minute);
    expect(targets.agentBusy).toHaveBeenCalledTimes(1);
  });

  it("an idle report within the delay cancels the offer and withdraws at once", () => {
    const { targets, report } = setup();
    report("busy|claude");
    vi.advanceTimersByTime(1000);
    report("idle|claude");
    expect(targets.agentIdle).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10 * offerDelayMs);
    expect(targets.agentBusy).not.toHaveBeenCalled();
  });

  it("waits for the last working agent before withdrawing", () => {
    const { targets, report, activity } = setup();
    report("busy|claude");
    report("busy|codex");
    report("idle|claude");
    vi.advanceTimersByTime(offerDelayMs);
    expect(targets.agentBusy).toHaveBeenCalledTimes(1);
    expect(targets.agentIdle).not.toHaveBeenCalled();
    report("idle|codex");
    expect(targets.agentIdle).toHaveBeenCalledTimes(1);
    expect(activity.lastBusy.size).toBe(0);
  });

  it("counts two copies of one agent as one source", () => {
    const { targets, report } = setup();
    report("busy|claude");
    report("busy|claude");
    report("idle|claude");
    expect(targets.agentIdle).toHaveBeenCalledTimes(1);
  });

  it("repeated busy reports keep the entry fresh without a second offer", () => {
    const { targets, report } = setup();
    for (let i = 0; i < 60; i++) {
      report("busy|claude");
      vi.advanceTimersByTime(minute);
    }
    expect(targets.agentBusy).toHaveBeenCalledTimes(1);
    report("idle|claude");
    expect(targets.agentIdle).toHaveBeenCalledTimes(1);
  });

  it("judges a 45-minute-old busy report only when the next report arrives", () => {
    const { targets, report } = setup();
    report("busy|claude");
    vi.advanceTimersByTime(46 * minute);
    expect(targets.agentIdle).not.toHaveBeenCalled();
    report("idle|claude");
    expect(targets.agentIdle).not.toHaveBeenCalled();

    report("busy|claude");
    vi.advanceTimersByTime(46 * minute);
    report("busy|claude"); // a new start: a new offer
    vi.advanceTimersByTime(offerDelayMs);
    expect(targets.agentBusy).toHaveBeenCalledTimes(3);
  });

  it("keeps an entry exactly at the expiry age", () => {
    const { targets, report } = setup();
    report("busy|claude");
    vi.advanceTimersByTime(busyExpiryMs);
    report("idle|claude");
    expect(targets.agentIdle).toHaveBeenCalledTimes(1);
  });

  it("ignores an idle report from an agent that is not working", () => {
    const { targets, report } = setup();
    report("idle|codex");
    vi.advanceTimersByTime(offerDelayMs);
    expect(targets.agentIdle).not.toHaveBeenCalled();
    expect(targets.agentBusy).not.toHaveBeenCalled();
  });

  it.each([
    ["busy", "agent"],
    ["busy|", ""],
  ])("reads the payload %j as source %j", (payload, source) => {
    const { activity, report } = setup();
    report(payload);
    expect([...activity.lastBusy.keys()]).toEqual([source]);
  });

  it("drops payloads that are not text and survives failing targets", () => {
    const { targets, report, activity } = setup();
    report({ state: "busy" });
    expect(activity.lastBusy.size).toBe(0);
    targets.agentBusy.mockRejectedValueOnce(new Error("card broke"));
    targets.agentIdle.mockImplementationOnce(() => {
      throw new Error("card broke");
    });
    report("busy|claude");
    vi.advanceTimersByTime(offerDelayMs);
    expect(() => report("idle|claude")).not.toThrow();
  });

  it("forwards dev-start unchanged, text only", () => {
    const { targets, host } = setup();
    host.emit("dev-start", "chess");
    host.emit("dev-start", "");
    host.emit("dev-start", 7);
    expect(targets.devStart.mock.calls).toEqual([["chess"], [""]]);
  });
});
