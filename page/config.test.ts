// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { relaySocketUrl, servedRelayOrigin } from "./config";

afterEach(() => {
  document.head.innerHTML = "";
});

function serveWith(origin: string): void {
  const meta = document.createElement("meta");
  meta.name = "quon-relay-origin";
  meta.content = origin;
  document.head.append(meta);
}

describe("relay origin", () => {
  it("follows the origin the host served the page with", () => {
    serveWith("https://relay.office.example");
    expect(servedRelayOrigin(document)).toBe("https://relay.office.example");
    expect(relaySocketUrl(servedRelayOrigin(document))).toBe("wss://relay.office.example/ws");
  });

  it.each([
    ["no meta tag", () => {}],
    ["an empty meta tag", () => serveWith("")],
  ])("falls back to the build's default with %s", (_, setUp) => {
    setUp();
    expect(servedRelayOrigin(document)).toBe("http://127.0.0.1:8787");
  });

  it("falls back to the build's default where there is no document", () => {
    expect(servedRelayOrigin(undefined)).toBe("http://127.0.0.1:8787");
  });
});
