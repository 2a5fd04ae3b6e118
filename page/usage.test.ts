import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "./testing/fake-host";
import { logEvent } from "./usage";

describe("logEvent", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(Date.UTC(2025, 2, 7, 9, 5, 3, 42)));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ["an event without fields", "offer_shown", undefined, `{"t":"2025-03-07T09:05:03.042Z","event":"offer_shown"}`],
    [
      "fields after t and event, in the given order",
      "game_finished",
      { game: "chess", result: "won", secs: 181 },
      `{"t":"2025-03-07T09:05:03.042Z","event":"game_finished","game":"chess","result":"won","secs":181}`,
    ],
    [
      "text that needs escaping",
      "hooks_installed",
      { agents: 'a"b\nc' },
      `{"t":"2025-03-07T09:05:03.042Z","event":"hooks_installed","agents":"a\\"b\\nc"}`,
    ],
  ])("logs %s as one compact line", (_label, event, fields, line) => {
    const host = new FakeHost({ log_event: () => null });
    logEvent(host, event, fields);
    expect(host.calls).toEqual([{ command: "log_event", args: { line } }]);
  });

  it("neither waits for the host nor lets its failure escape", async () => {
    vi.useRealTimers();
    const rejections: unknown[] = [];
    const onRejection = (reason: unknown) => rejections.push(reason);
    process.on("unhandledRejection", onRejection);
    try {
      const host = new FakeHost({
        log_event: () => {
          throw new Error("disk full");
        },
      });
      expect(logEvent(host, "nearby_on")).toBeUndefined();
      await new Promise((resolve) => setImmediate(resolve));
      expect(host.callsOf("log_event")).toHaveLength(1);
      expect(rejections).toEqual([]);
    } finally {
      process.off("unhandledRejection", onRejection);
    }
  });
});
