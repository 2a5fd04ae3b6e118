// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { el, fromHtml, icons } from "./dom";

describe("el", () => {
  it("inserts text as text, never as markup", () => {
    const name = '<img src=x onerror="alert(1)">Eve';
    const node = el("div", { class: "title" }, "vs ", name);
    expect(node.querySelector("img")).toBeNull();
    expect(node.textContent).toBe(`vs ${name}`);
    expect(node.className).toBe("title");
  });

  it("sets attributes, styles and listeners, and skips empty children", () => {
    const onclick = vi.fn();
    const node = el(
      "button",
      { type: "button", disabled: true, hidden: false, title: null, "data-n": 3, style: { "--dx": "4px" }, onclick },
      [el("span", null, 1), null, false, undefined],
      "x",
    );
    expect(node.disabled).toBe(true);
    expect(node.hasAttribute("hidden") || node.hasAttribute("title")).toBe(false);
    expect(node.dataset.n).toBe("3");
    expect(node.style.getPropertyValue("--dx")).toBe("4px");
    expect(node.innerHTML).toBe("<span>1</span>x");
    node.disabled = false;
    node.click();
    expect(onclick).toHaveBeenCalledTimes(1);
  });
});

describe("icons", () => {
  it.each([
    ["chevronDown", "15"],
    ["cross", "14"],
    ["speechBubble", "15"],
    ["upload", "15"],
  ] as const)("%s is a %s px stroked outline on a 24-unit grid", (name, size) => {
    const svg = fromHtml(icons[name]);
    expect(svg.tagName.toLowerCase()).toBe("svg");
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual([size, size]);
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("stroke-linecap")).toBe("round");
    expect(svg.getAttribute("fill")).toBe("none");
    expect(svg.querySelector("path")).not.toBeNull();
  });
});
