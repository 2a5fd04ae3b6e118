import { describe, expect, it, vi } from "vitest";
import { FakeHost } from "../testing/fake-host";
import { brokenStorage as broken, memoryStorage } from "../testing/memory-storage";
import { joinLink, joinOffice, nearbyAnswer, NearbySetting, officeAlphabet, officeCode, parseJoinLink } from "./office";
import { RelayTransport } from "./relay-transport";
import { fakeWebSocketFactory } from "./testing/fake-web-socket";

function loggingHost(): FakeHost {
  return new FakeHost({ log_event: () => null });
}

function events(host: FakeHost): string[] {
  return host.callsOf("log_event").map((args) => JSON.parse(String(args.line)).event);
}

describe("officeCode", () => {
  it("answers the stored code as it is", () => {
    expect(officeCode(memoryStorage({ "quon.office": "ABCD9Z" }))).toBe("ABCD9Z");
  });

  it("makes up six characters of the office alphabet and stores them at once", () => {
    const storage = memoryStorage({ "quon.office": "" });
    const draws = [0, 0.999, 0.5, 0.1, 0.9, 0.3];
    const code = officeCode(storage, () => draws.shift()!);
    expect(code).toBe("A9" + officeAlphabet[15] + officeAlphabet[3] + officeAlphabet[27] + officeAlphabet[9]);
    expect(storage.getItem("quon.office")).toBe(code);
    expect(officeCode(storage)).toBe(code);
  });

  it("never uses I, L, O, 0 or 1, and still answers when the store cannot be used", () => {
    for (let i = 0; i < 200; i++) expect(officeCode(memoryStorage())).toMatch(/^[A-HJKMNP-Z2-9]{6}$/);
    expect(officeCode(broken)).toMatch(/^[A-HJKMNP-Z2-9]{6}$/);
  });
});

describe("join links", () => {
  it("point at the relay's invitation page for this office", () => {
    expect(joinLink(memoryStorage({ "quon.office": "K7MQ2P" }), "https://relay.example.org/")).toBe(
      "https://relay.example.org/join/K7MQ2P",
    );
  });

  it.each([
    ["quon://join/ABCD", "ABCD"],
    ["quon://join/abcd12", "ABCD12"],
    ["quon://join/K7mq2P/", "K7MQ2P"],
    ["  quon://join/ABCDEFGHJKMN \n", "ABCDEFGHJKMN"],
    ["quon://join/ABC", null],
    ["quon://join/ABCDEFGHJKMNP", null],
    ["QUON://join/ABCD", null],
    ["quon://JOIN/ABCD", null],
    ["quon://join/AB-CD", null],
    ["quon://join/ABCD//", null],
    ["https://relay.example.org/join/ABCD", null],
    ["see quon://join/ABCD", null],
  ])("%j gives %j", (text, code) => {
    expect(parseJoinLink(text)).toBe(code);
  });
});

describe("joinOffice", () => {
  function setup(answer: boolean) {
    const host = loggingHost();
    const storage = memoryStorage({ "quon.office": "HOME22" });
    const relay = { setOffice: vi.fn() };
    const card = { confirmJoin: vi.fn(async () => answer), notice: vi.fn() };
    return { host, storage, relay, card, join: () => joinOffice("ABCD", { card, relay, host, storage }) };
  }

  it("on Join stores the office, tells the relay, logs it and says so", async () => {
    const s = setup(true);
    await s.join();
    expect(s.card.confirmJoin).toHaveBeenCalledWith("ABCD");
    expect(s.storage.getItem("quon.office")).toBe("ABCD");
    expect(s.relay.setOffice).toHaveBeenCalledWith("ABCD");
    expect(events(s.host)).toEqual(["office_joined"]);
    expect(s.card.notice).toHaveBeenCalledWith("Joined office ABCD");
  });

  it("on Not now changes nothing", async () => {
    const s = setup(false);
    await s.join();
    expect(s.storage.getItem("quon.office")).toBe("HOME22");
    expect(s.relay.setOffice).not.toHaveBeenCalled();
    expect(events(s.host)).toEqual([]);
    expect(s.card.notice).not.toHaveBeenCalled();
  });
});

describe("nearby preference", () => {
  it.each([
    ["on", true],
    ["off", false],
    ["yes", null],
    [undefined, null],
  ])("reads %s as %s", (value, answer) => {
    expect(nearbyAnswer(memoryStorage(value === undefined ? {} : { "quon.nearby": value }))).toBe(answer);
  });

  it("is unanswered when the store cannot be read", () => {
    expect(nearbyAnswer(broken)).toBeNull();
  });

  it("turned on while the relay socket is down: the next open says hello with nearby on, then sends the queued hello", () => {
    const { Impl, sockets } = fakeWebSocketFactory();
    const relay = new RelayTransport("ws://relay.test/ws", { id: "me", name: "Ann", office: "HOME22", nearby: false }, Impl);
    const host = loggingHost();
    const storage = memoryStorage();
    const nearby = new NearbySetting(host, relay, storage);

    nearby.set(true);
    expect(storage.getItem("quon.nearby")).toBe("on");
    expect(nearby.isOn()).toBe(true);
    expect(events(host)).toEqual(["nearby_on"]);

    sockets[0].serverOpen();
    const hellos = sockets[0].frames().filter((frame) => frame.t === "hello");
    expect(hellos).toEqual([
      { t: "hello", id: "me", name: "Ann", office: "HOME22", nearby: true },
      { t: "hello", id: "me", name: "Ann", office: "HOME22", nearby: true },
    ]);

    nearby.set(false);
    expect(sockets[0].frames().at(-1)).toMatchObject({ t: "hello", nearby: false });
    expect(storage.getItem("quon.nearby")).toBe("off");
    expect(events(host)).toEqual(["nearby_on", "nearby_off"]);
    relay.close();
  });

  it("names the relay's matching area", () => {
    const { Impl, sockets } = fakeWebSocketFactory();
    const relay = new RelayTransport("ws://relay.test/ws", { id: "me", name: "Ann", office: "HOME22", nearby: true }, Impl);
    const nearby = new NearbySetting(loggingHost(), relay, memoryStorage());
    expect(nearby.where()).toBeNull();
    sockets[0].serverOpen();
    sockets[0].serverSend({ t: "peers", peers: [], where: "Lyon" });
    expect(nearby.where()).toBe("Lyon");
    relay.close();
  });
});
