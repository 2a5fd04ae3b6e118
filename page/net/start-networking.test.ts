import { describe, expect, it, vi } from "vitest";
import { FakeHost } from "../testing/fake-host";
import { startNetworking } from "./start-networking";
import { fakeWebSocketFactory } from "./testing/fake-web-socket";

vi.hoisted(() => {
  (globalThis as { __QUON_RELAY_ORIGIN__?: string }).__QUON_RELAY_ORIGIN__ = "https://relay.test";
});

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("startNetworking", () => {
  it("takes id and name from the LAN service and says them to the build's relay", async () => {
    const host = new FakeHost({ lan_start: () => ["18f3a2c9b01e4d2", "John"] });
    const { Impl, sockets } = fakeWebSocketFactory();
    const net = await startNetworking(host, { office: "ABC234", nearby: true, WebSocketImpl: Impl });

    expect([net.id, net.name]).toEqual(["18f3a2c9b01e4d2", "John"]);
    expect(sockets.map((s) => s.url)).toEqual(["wss://relay.test/ws"]);
    sockets[0].serverOpen();
    expect(sockets[0].frames()).toEqual([{ t: "hello", id: "18f3a2c9b01e4d2", name: "John", office: "ABC234", nearby: true }]);
    expect([net.lan.name, net.relay.name]).toEqual(["lan", "relay"]);
    expect(net.matchmaker.o.transports).toEqual([net.lan, net.relay]);
    expect(net.matchmaker.o.me).toEqual({ id: "18f3a2c9b01e4d2", name: "John" });
  });

  const failedStarts = [
    ["lan_start fails", () => Promise.reject("no mDNS")],
    ["the answer is not [id, name]", () => null],
  ] as const;
  const nameSources = [
    ["the host's display name", () => "Élise", "Élise"],
    ["Player when the host cannot tell the name", () => Promise.reject("unknown command"), "Player"],
    ["Player when the host's name is empty", () => "", "Player"],
  ] as const;
  const withoutLan = failedStarts.flatMap(([why, lanStart]) => nameSources.map((source) => [why, lanStart, ...source] as const));

  it.each(withoutLan)("when %s: a random UUID and %s", async (_, lanStart, __, displayName, name) => {
    const host = new FakeHost({ lan_start: lanStart, display_name: displayName });
    const { Impl, sockets } = fakeWebSocketFactory();
    const net = await startNetworking(host, { office: "ABC234", WebSocketImpl: Impl });

    expect(net.id).toMatch(UUID);
    expect(net.name).toBe(name);
    expect(net.matchmaker.o.me).toEqual({ id: net.id, name });
    sockets[0].serverOpen();
    expect(sockets[0].frames()[0]).toMatchObject({ id: net.id, name, nearby: false });
  });

  it("keeps a peers list that arrives before the LAN service's start answer", async () => {
    let answer: (value: unknown) => void = () => {};
    const host = new FakeHost({ lan_start: () => new Promise((resolve) => (answer = resolve)) });
    const started = startNetworking(host, { office: "ABC234", WebSocketImpl: fakeWebSocketFactory().Impl });

    host.emit("lan-peers", [{ id: "p", name: "Pia" }]);
    answer(["me", "Mia"]);
    expect((await started).lan.peers()).toEqual([{ id: "p", name: "Pia" }]);
  });
});
