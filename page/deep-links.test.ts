// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { takeInvitations, handleUrls } from "./deep-links";
import { joinOffice } from "./net/office";
import { memoryStorage } from "./testing/memory-storage";
import { agentStatus, controllerHarness } from "./ui/testing/controller-harness";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** The real card and join flow over a fake host, with one agent not yet connected. */
function startUp(storage: Storage, clipboard: () => unknown) {
  const h = controllerHarness({}, [agentStatus("claude", false)]);
  h.host.on("read_clipboard", clipboard);
  const relay = { setOffice: vi.fn() };
  const join = (code: string) => joinOffice(code, { card: h.ctl, relay, host: h.host, storage });
  const done = takeInvitations(h.host, join, () => h.ctl.showSetupIfNeeded(), storage);
  return { h, relay, done };
}

describe("start-up invitations", () => {
  it("the first run asks to join the clipboard's office before the setup card, and marks the run first", async () => {
    const storage = memoryStorage({ "quon.office": "HOME22" });
    const { h, relay, done } = startUp(storage, () => " quon://join/abcd \n");
    await vi.advanceTimersByTimeAsync(0);
    expect(storage.getItem("quon.firstRun")).toBe("1");
    expect(h.ctl.phase.t).toBe("confirm");
    expect(h.text(".lead")).toEqual(["Join office ABCD?"]);

    h.click(".btn.primary");
    await done;
    expect(relay.setOffice).toHaveBeenCalledWith("ABCD");
    expect(storage.getItem("quon.office")).toBe("ABCD");
    expect(h.ctl.phase.t).toBe("setup");
  });

  it("a second run never reads the clipboard and goes straight to the setup card", async () => {
    const storage = memoryStorage({ "quon.firstRun": "1" });
    const { h, done } = startUp(storage, () => "quon://join/ABCD");
    await done;
    expect(h.host.callsOf("read_clipboard")).toEqual([]);
    expect(h.ctl.phase.t).toBe("setup");
  });

  it("a first run whose clipboard cannot be read goes on to the setup card and is not retried", async () => {
    const storage = memoryStorage();
    const { h, done } = startUp(storage, () => Promise.reject(new Error("no xclip")));
    await done;
    expect(h.ctl.phase.t).toBe("setup");
    expect(storage.getItem("quon.firstRun")).toBe("1");
  });

  it("launch links are offered before the clipboard, and later links while running", async () => {
    const storage = memoryStorage({ "quon.firstRun": "1" });
    const h = controllerHarness({}, [agentStatus("claude", true)]);
    h.host.setLaunchUrls(["quon://join/LAUNCH1"]);
    const asked: string[] = [];
    const join = async (code: string) => void asked.push(code);
    await takeInvitations(h.host, join, () => h.ctl.showSetupIfNeeded(), storage);
    expect(asked).toEqual(["LAUNCH1"]);

    h.host.emit("__open-urls", ["https://example.org", "quon://join/abc", "quon://join/later2/"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toEqual(["LAUNCH1", "LATER2"]);
  });
});

describe("deep links", () => {
  it("only join links in a list start a join; anything that is not a list is ignored", async () => {
    const join = vi.fn(async () => {});
    await handleUrls(["quon://join/abcd", 7, "quon://join/ABCDEFGHJKMNP", "QUON://join/ABCD", "quon://join/xyz9/"], join);
    await handleUrls("quon://join/abcd", join);
    expect(join.mock.calls).toEqual([["ABCD"], ["XYZ9"]]);
  });

  it("a link that arrives during a game is dropped without showing anything", async () => {
    const h = controllerHarness();
    const storage = memoryStorage({ "quon.office": "HOME22" });
    const relay = { setOffice: vi.fn() };
    void h.ctl.devStart("tictactoe");
    await vi.advanceTimersByTimeAsync(600);
    expect(h.ctl.phase.t).toBe("playing");

    await handleUrls(["quon://join/ABCD"], (code) => joinOffice(code, { card: h.ctl, relay, host: h.host, storage }));
    expect(h.ctl.phase.t).toBe("playing");
    expect(relay.setOffice).not.toHaveBeenCalled();
    expect(storage.getItem("quon.office")).toBe("HOME22");
  });
});
