import { describe, expect, it, vi } from "vitest";
import { FakeHost } from "../testing/fake-host";
import { listenToTray } from "./tray-listener";

function targets() {
  return {
    playNow: vi.fn(async () => undefined),
    showSetup: vi.fn(async () => undefined),
    openNearby: vi.fn(async () => undefined),
    removeHooks: vi.fn(async () => undefined),
  };
}

describe("listenToTray", () => {
  it.each([
    ["play", "playNow"],
    ["connect", "showSetup"],
    ["nearby", "openNearby"],
    ["uninstall", "removeHooks"],
  ] as const)("sends %s to %s alone", (item, target) => {
    const host = new FakeHost();
    const t = targets();
    listenToTray(host, t);
    host.emit("tray", item);
    for (const [name, fn] of Object.entries(t)) expect(fn.mock.calls.length, name).toBe(name === target ? 1 : 0);
  });

  it.each(["quit", "", "toString", null, 3])("ignores the item %j", (item) => {
    const host = new FakeHost();
    const t = targets();
    listenToTray(host, t);
    host.emit("tray", item);
    expect(Object.values(t).every((fn) => fn.mock.calls.length === 0)).toBe(true);
  });

  it("swallows a failing action so the next tray click still works", async () => {
    const host = new FakeHost();
    const t = targets();
    t.removeHooks.mockRejectedValueOnce(new Error("write failed"));
    listenToTray(host, t);
    host.emit("tray", "uninstall");
    host.emit("tray", "play");
    await Promise.resolve();
    expect(t.playNow).toHaveBeenCalledOnce();
  });
});
