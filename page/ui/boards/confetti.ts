import { el } from "../dom";

const COLOURS = ["#ffffff", "#e4e4e7", "#a1a1aa", "#7ee2a0", "#bbf7d0"];
const LIFETIME_MS = 2600;

function piece(i: number): HTMLElement {
  const angle = -Math.PI / 2 + (Math.random() - 0.5) * 1.15 * Math.PI; // a fan opening upwards
  const distance = 90 + Math.random() * 150;
  return el("i", {
    class: i % 3 === 0 ? "confetto round" : "confetto",
    style: {
      "--dx": `${Math.round(Math.cos(angle) * distance)}px`,
      "--dy": `${Math.round(Math.sin(angle) * distance)}px`,
      "--fall": `${Math.round(230 + Math.random() * 120)}px`,
      "--rot": `${Math.round((Math.random() - 0.5) * 900)}deg`,
      "--c": COLOURS[i % COLOURS.length],
      "animation-delay": `${Math.round(Math.random() * 140)}ms`,
      "animation-duration": `${(1.5 + Math.random() * 0.7).toFixed(2)}s`,
    },
  });
}

/** A burst of confetti over the card for a win; nothing at all under reduced motion. */
export function confetti(card: HTMLElement, count = 46): void {
  if (window.matchMedia("(prefers-reduced-motion: reduce)").matches) return;
  const layer = el(
    "div",
    { class: "confetti", "aria-hidden": "true" },
    Array.from({ length: count }, (_, i) => piece(i)),
  );
  card.append(layer);
  setTimeout(() => layer.remove(), LIFETIME_MS);
}
