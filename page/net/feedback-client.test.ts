import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../testing/fake-host";
import { brokenStorage, memoryStorage } from "../testing/memory-storage";
import { FeedbackClient } from "./feedback-client";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

type FetchCall = { url: string; init: RequestInit };

function client(answer: (call: FetchCall) => Promise<Response>, storage: Storage = memoryStorage()) {
  const host = new FakeHost({ log_event: () => null });
  const calls: FetchCall[] = [];
  const fetchImpl = vi.fn((url: RequestInfo | URL, init?: RequestInit) => {
    const call = { url: String(url), init: init ?? {} };
    calls.push(call);
    return answer(call);
  });
  const signals = new FeedbackClient({ host, os: "linux", storage, origin: "https://relay.example.org", fetchImpl });
  return { signals, calls, host, storage };
}

const status = (code: number) => async () => new Response(null, { status: code });

describe("sendFeedback", () => {
  it("posts the text as typed with the version and the host's OS", async () => {
    const c = client(status(204));
    await expect(c.signals.sendFeedback("  more chess  ")).resolves.toBe("ok");
    expect(c.calls).toHaveLength(1);
    expect(c.calls[0].url).toBe("https://relay.example.org/api/feedback");
    expect(c.calls[0].init.method).toBe("POST");
    expect(c.calls[0].init.headers).toEqual({ "content-type": "application/json" });
    expect(JSON.parse(String(c.calls[0].init.body))).toEqual({ text: "  more chess  ", version: "0.0.1", os: "linux" });
  });

  it.each([
    [200, "ok"],
    [299, "ok"],
    [429, "slow"],
    [400, "error"],
    [503, "error"],
  ])("status %i gives %s", async (code, result) => {
    await expect(client(status(code)).signals.sendFeedback("hello")).resolves.toBe(result);
  });

  it("a network failure gives error", async () => {
    const c = client(async () => {
      throw new TypeError("Failed to fetch");
    });
    await expect(c.signals.sendFeedback("hello")).resolves.toBe("error");
  });

  it("no answer within 8 s aborts the request and gives error", async () => {
    let aborted = false;
    const c = client(
      ({ init }) =>
        new Promise((_, reject) =>
          init.signal!.addEventListener("abort", () => {
            aborted = true;
            reject(new DOMException("aborted", "AbortError"));
          }),
        ),
    );
    const sent = c.signals.sendFeedback("hello");
    await vi.advanceTimersByTimeAsync(7999);
    expect(aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(sent).resolves.toBe("error");
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("wager poll", () => {
  it.each([
    ["up", "up"],
    ["down", "down"],
    ["sideways", null],
    [undefined, null],
  ])("a stored %j reads as %j", (value, answer) => {
    const storage = memoryStorage(value === undefined ? {} : { "quon.wagerPoll": value });
    expect(client(status(200), storage).signals.wagerAnswer()).toBe(answer);
  });

  it("a vote is stored and logged at once and posted with the kept install id", async () => {
    const c = client(status(500));
    c.signals.voteWager(false);
    expect(c.storage.getItem("quon.wagerPoll")).toBe("down");
    const logged = c.host.callsOf("log_event").map((args) => JSON.parse(String(args.line)));
    expect(logged).toMatchObject([{ event: "wager_poll", vote: "down" }]);
    c.signals.voteWager(true);
    await vi.runAllTimersAsync();

    const bodies = c.calls.map((call) => JSON.parse(String(call.init.body)));
    expect(c.calls.map((call) => call.url)).toEqual(["https://relay.example.org/api/poll", "https://relay.example.org/api/poll"]);
    const id = c.storage.getItem("quon.installId");
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(bodies).toEqual([
      { id, vote: "down" },
      { id, vote: "up" },
    ]);
  });

  it("with an unusable store the poll stays unanswered and each post gets a fresh id", async () => {
    const c = client(status(200), brokenStorage);
    c.signals.voteWager(true);
    c.signals.voteWager(true);
    await vi.runAllTimersAsync();
    expect(c.signals.wagerAnswer()).toBeNull();
    const [a, b] = c.calls.map((call) => JSON.parse(String(call.init.body)).id);
    expect(a).not.toBe(b);
  });
});
