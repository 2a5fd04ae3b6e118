// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { makeDraggable, PopupApi } from "./popup";
import { FakeHost } from "./testing/fake-host";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("PopupApi", () => {
  it.each([
    ["show", (api: PopupApi) => api.show(), "show_popup", {}],
    ["hide", (api: PopupApi) => api.hide(), "hide_popup", {}],
    ["focusable", (api: PopupApi) => api.focusable(true), "popup_focusable", { on: true }],
    ["resize", (api: PopupApi) => api.resize(241), "resize_popup", { height: 241 }],
  ])("%s calls %s", async (_name, call, command, args) => {
    const host = new FakeHost({ [command]: () => null });
    await call(new PopupApi(host));
    expect(host.calls).toEqual([{ command, args }]);
  });
});

describe("makeDraggable", () => {
  let host: FakeHost;
  let header: HTMLElement;

  beforeEach(() => {
    document.body.innerHTML = `<div class="card"><div class="header"><span class="title">Quon</span><button><svg><path/></svg></button></div></div>`;
    header = document.querySelector(".header")!;
    host = new FakeHost({ begin_drag: () => null });
    makeDraggable(header, host);
  });

  afterEach(() => {
    document.body.innerHTML = "";
  });

  const press = (target: Element, x: number, y: number, button = 0) =>
    target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button, clientX: x, clientY: y }));
  const moveTo = (x: number, y: number, target: EventTarget = document.body) =>
    target.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: x, clientY: y }));
  const release = () => document.body.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));

  it.each([
    ["3 px across", 3, 0, false],
    ["just under 4 px diagonally", 2.8, 2.8, false],
    ["exactly 4 px down", 0, 4, true],
    ["4.2 px diagonally", 3, 3, true],
  ])("a move of %s drags: %s", async (_label, dx, dy, drags) => {
    press(header.querySelector(".title")!, 100, 20);
    moveTo(100 + dx, 20 + dy);
    await flush();
    expect(host.callsOf("begin_drag")).toHaveLength(drags ? 1 : 0);
    expect(host.dragsStarted).toBe(drags ? 1 : 0);
  });

  it("starts one drag, after begin_drag has answered, however far the pointer goes", async () => {
    let answer!: () => void;
    host.on("begin_drag", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    press(header, 100, 20);
    moveTo(110, 20);
    moveTo(150, 40, document.documentElement);
    await flush();
    expect(host.callsOf("begin_drag")).toHaveLength(1);
    expect(host.dragsStarted).toBe(0);

    answer();
    await flush();
    expect(host.dragsStarted).toBe(1);
  });

  it("treats a press and release in place as a click and stops watching", async () => {
    press(header, 100, 20);
    moveTo(102, 21);
    release();
    moveTo(200, 200);
    await flush();
    expect(host.calls).toEqual([]);
  });

  it("never drags from a button inside the header, nor from what the button holds", async () => {
    for (const target of [header.querySelector("button")!, header.querySelector("path")!]) {
      press(target, 100, 20);
      moveTo(150, 20);
    }
    await flush();
    expect(host.calls).toEqual([]);
  });

  it("ignores presses with other than the primary button", async () => {
    press(header, 100, 20, 2);
    moveTo(150, 20);
    press(header, 100, 20, 1);
    moveTo(150, 20);
    await flush();
    expect(host.calls).toEqual([]);
  });

  it("starts no native drag when begin_drag fails", async () => {
    host.handlers.delete("begin_drag");
    press(header, 100, 20);
    moveTo(150, 20);
    await flush();
    expect(host.callsOf("begin_drag")).toHaveLength(1);
    expect(host.dragsStarted).toBe(0);
  });
});
