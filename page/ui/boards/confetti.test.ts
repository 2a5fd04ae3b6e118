// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { confetti } from "./confetti";

function prefersReducedMotion(reduce: boolean) {
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) => ({ matches: reduce && query === "(prefers-reduced-motion: reduce)", media: query }) as MediaQueryList,
  );
}

describe("confetti", () => {
  let card: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    card = document.createElement("section");
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("makes no layer at all under reduced motion", () => {
    prefersReducedMotion(true);
    confetti(card);
    expect(card.children).toHaveLength(0);
  });

  it("throws 46 pieces from a layer that leaves after 2600 ms", () => {
    prefersReducedMotion(false);
    confetti(card);
    const layer = card.querySelector(".confetti")!;
    expect(layer.getAttribute("aria-hidden")).toBe("true");
    const pieces = [...layer.children] as HTMLElement[];
    expect(pieces).toHaveLength(46);
    expect(pieces.filter((p) => p.classList.contains("round")).length).toBe(16);
    expect(pieces.slice(0, 6).map((p) => p.style.getPropertyValue("--c"))).toEqual([
      "#ffffff",
      "#e4e4e7",
      "#a1a1aa",
      "#7ee2a0",
      "#bbf7d0",
      "#ffffff",
    ]);

    vi.advanceTimersByTime(2599);
    expect(card.contains(layer)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(card.contains(layer)).toBe(false);
  });

  it.each([
    { random: 0.5, dx: "0px", dy: "-165px", fall: "290px", rot: "0deg", delay: "70ms", duration: "1.85s" },
    { random: 0, dx: "-88px", dy: "21px", fall: "230px", rot: "-450deg", delay: "0ms", duration: "1.50s" },
  ])("turns random $random into whole-number motion", ({ random, ...style }) => {
    prefersReducedMotion(false);
    vi.spyOn(Math, "random").mockReturnValue(random);
    confetti(card, 1);
    const piece = card.querySelector<HTMLElement>(".confetto")!;
    const read = (name: string) => piece.style.getPropertyValue(name);
    expect({
      dx: read("--dx"),
      dy: read("--dy"),
      fall: read("--fall"),
      rot: read("--rot"),
      delay: read("animation-delay"),
      duration: read("animation-duration"),
    }).toEqual(style);
  });
});
