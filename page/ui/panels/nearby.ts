// The nearby card and the nearby question under the game tiles: both switch
// nearby play and show the answer at once.
import { el, type Child } from "../dom";
import type { PanelHost } from "../extensions";

/** The part of the nearby preference the cards use. */
export interface NearbyPreference {
  isOn(): boolean | null;
  where(): string | null;
  set(on: boolean): void;
}

const onText =
  "Quon can match you with other Quon players in your city, region or country when no one closer is free. They see your first name.";
const offText =
  "Quon works out roughly where you are (your city, from your internet connection, never GPS) and can match you with other Quon players near you. They see your first name. You can turn it off at any time.";

export function nearbyBody(card: PanelHost, nearby: NearbyPreference): Child[] {
  const on = nearby.isOn() === true;
  const area = on ? nearby.where() : null;
  const toggle = () => {
    nearby.set(!on);
    card.redraw();
  };
  return [
    el(
      "div",
      { class: "body form" },
      el("div", { class: "lead" }, on ? "Nearby play is on" : "Play people in your area?"),
      el("div", { class: "note" }, on ? onText + (area ? ` Matching around: ${area}.` : "") : offText),
      el(
        "div",
        { class: "row" },
        el("button", { class: on ? "btn" : "btn primary", type: "button", onclick: toggle }, on ? "Turn off" : "Turn on"),
        el("button", { class: "btn", type: "button", onclick: () => void card.dismiss() }, on ? "Close" : "Not now"),
      ),
    ),
  ];
}

/** Asked under the tiles until the preference has an answer. */
export function nearbyQuestion(card: PanelHost, nearby: NearbyPreference): HTMLElement {
  const answer = (on: boolean) => () => {
    nearby.set(on);
    card.redraw();
  };
  return el(
    "div",
    { class: "strip nearby-question" },
    el(
      "div",
      { class: "strip-text" },
      el("b", null, "Play people in your area?"),
      el("span", { class: "note" }, "Match with Quon players in your city. They see your first name."),
    ),
    el(
      "div",
      { class: "strip-buttons" },
      el("button", { class: "btn primary", type: "button", onclick: answer(true) }, "Turn on"),
      el("button", { class: "btn", type: "button", onclick: answer(false) }, "No thanks"),
    ),
  );
}
