import type { Seat } from "../games/types";
import type { AnyMatch, ChessClock } from "./phase";

export const clockTickMs = 250;

/**
 * Every 250 ms takes the time since the previous tick from the clock of the
 * seat to move, never below 0. Nothing before the start counts, so a clock
 * stopped and started again loses no time while it was stopped.
 */
export function startClockTick(
  match: AnyMatch,
  clock: ChessClock,
  onRunOut: (seat: Seat) => void,
  onTick: () => void,
): ReturnType<typeof setInterval> {
  let last = Date.now();
  return setInterval(() => {
    const now = Date.now();
    const spent = now - last;
    last = now;
    if (match.outcome) return;
    const seat: Seat = match.game.turn(match.state);
    clock.ms[seat] = Math.max(0, clock.ms[seat] - spent);
    if (clock.ms[seat] === 0) onRunOut(seat);
    else onTick();
  }, clockTickMs);
}
