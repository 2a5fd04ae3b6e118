// Helpers for the boards' tests only.
import { Match } from "../../games/match";
import { ScriptedRemote } from "../../games/test-support";
import type { Game, MatchOptions } from "../../games/types";

export type TestBoard<S, M> = (body: HTMLElement, match: Match<S, M>) => void;

/**
 * A running match against a scripted opponent whose every change redraws
 * `board` into `body`, as the controller does.
 */
export function drawnMatch<S, M>(game: Game<S, M>, board: TestBoard<S, M>, opts: MatchOptions<S, M> = {}) {
  const body = document.createElement("div");
  const remote = new ScriptedRemote<S, M>();
  const match: Match<S, M> = new Match(game, remote, () => board(body, match), { seed: 1, ...opts });
  match.resume();
  board(body, match);
  return { body, remote, match };
}

export function texts(root: ParentNode, selector: string): string[] {
  return [...root.querySelectorAll(selector)].map((node) => node.textContent ?? "");
}

export function one<T extends Element = HTMLElement>(root: ParentNode, selector: string): T {
  const found = root.querySelector<T>(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found;
}
