// Finding and pressing things on the popup from what the X server shows:
// the page is opaque to the test, but its primary buttons are the only pure
// white areas on the card, and the header's buttons sit at fixed places.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { popupWindow, waitFor, type Session, type WindowState } from "./harness";

const run = promisify(execFile);

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Pure white areas of at least 20 by 12 pixels in the popup, top to bottom, in window coordinates. */
export async function whiteButtons(session: Session, window: WindowState, file: string): Promise<Box[]> {
  // The root window, cropped: a window's own capture misses what a transparent popup shows.
  // A hovered button is not pure white: park the pointer away from the popup first.
  await run("xdotool", ["mousemove", "0", "899"], { env: session.env });
  const crop = `${window.width}x${window.height}+${window.x}+${window.y}`;
  await run("import", ["-window", "root", "-crop", crop, "+repage", file], { env: session.env });
  const { stdout } = await run("convert", [file, "-depth", "8", "rgb:-"], { encoding: "buffer", maxBuffer: 64 << 20 });
  const { width, height } = window;
  const white = (i: number) => stdout[i * 3] === 255 && stdout[i * 3 + 1] === 255 && stdout[i * 3 + 2] === 255;
  const seen = new Uint8Array(width * height);
  const boxes: Box[] = [];
  for (let start = 0; start < width * height; start++) {
    if (seen[start] || !white(start)) continue;
    let [x0, y0, x1, y1] = [width, height, 0, 0];
    const stack = [start];
    seen[start] = 1;
    while (stack.length) {
      const i = stack.pop()!;
      const x = i % width;
      const y = (i - x) / width;
      [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
      for (const j of [x > 0 ? i - 1 : -1, x < width - 1 ? i + 1 : -1, i - width, i + width]) {
        if (j >= 0 && j < width * height && !seen[j] && white(j)) {
          seen[j] = 1;
          stack.push(j);
        }
      }
    }
    if (x1 - x0 >= 20 && y1 - y0 >= 12) boxes.push({ x: x0, y: y0, width: x1 - x0 + 1, height: y1 - y0 + 1 });
  }
  return boxes.sort((a, b) => a.y - b.y);
}

/** A real pointer click at a point of the popup window. */
export async function clickAt(session: Session, window: WindowState, x: number, y: number): Promise<void> {
  const xdotool = (...args: string[]) => run("xdotool", args, { env: session.env });
  await xdotool("mousemove", String(window.x + Math.round(x)), String(window.y + Math.round(y)));
  await xdotool("click", "1");
}

export async function clickBox(session: Session, window: WindowState, box: Box): Promise<void> {
  await clickAt(session, window, box.x + box.width / 2, box.y + box.height / 2);
}

/** The header's icon buttons from the right: Close, then Invite a builder, then Send feedback. */
export const headerButton = { close: { x: 395, y: 25 }, share: { x: 367, y: 25 }, feedback: { x: 339, y: 25 } } as const;

/** The popup once it is shown and its height satisfies `fits`. */
export async function shownPopup(session: Session, what: string, fits: (w: WindowState) => boolean = () => true): Promise<WindowState> {
  return waitFor(what, async () => {
    const window = await popupWindow(session);
    return window?.viewable && fits(window) ? window : undefined;
  });
}

/** Waits until the popup shows white areas that satisfy `match`. */
export async function waitForButtons(
  session: Session,
  what: string,
  file: string,
  match: (boxes: Box[], window: WindowState) => boolean,
): Promise<{ window: WindowState; boxes: Box[] }> {
  return waitFor(what, async () => {
    const window = await popupWindow(session);
    if (!window?.viewable) return undefined;
    const boxes = await whiteButtons(session, window, file).catch(() => []);
    return match(boxes, window) ? { window, boxes } : undefined;
  });
}
