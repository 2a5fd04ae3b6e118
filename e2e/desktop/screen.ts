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

/** A capture of the popup, one RGB triple per pixel row by row. */
export interface Capture {
  rgb: Buffer;
  width: number;
  height: number;
  rgbAt(x: number, y: number): [number, number, number];
}

/**
 * The popup, also saved to `file`; the pointer is parked away first, so nothing shows hovered.
 * From the `screen` (the root window, cropped) it shows what a transparent popup lets through; but
 * the X server leaves the screen's copy of a window of another depth undefined, and after the
 * popup grows it can still show the old card there. The `window`'s own image is always current.
 */
export async function capture(session: Session, window: WindowState, file: string, from: "screen" | "window" = "screen"): Promise<Capture> {
  await run("xdotool", ["mousemove", "0", "899"], { env: session.env });
  const crop = `${window.width}x${window.height}+${window.x}+${window.y}`;
  const source = from === "screen" ? ["-window", "root", "-crop", crop, "+repage"] : ["-window", window.id];
  await run("import", [...source, file], { env: session.env });
  const { stdout: rgb } = await run("convert", [file, "-depth", "8", "rgb:-"], { encoding: "buffer", maxBuffer: 64 << 20 });
  const { width, height } = window;
  const rgbAt = (x: number, y: number): [number, number, number] => {
    const i = (Math.round(y) * width + Math.round(x)) * 3;
    return [rgb[i], rgb[i + 1], rgb[i + 2]];
  };
  return { rgb, width, height, rgbAt };
}

/** Pure white areas of at least 20 by 12 pixels in the popup, top to bottom, in window coordinates. */
export async function whiteButtons(session: Session, window: WindowState, file: string): Promise<Box[]> {
  const { rgb: stdout } = await capture(session, window, file);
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

/** How many near-black pixels lie within `half` pixels of `centre`. */
export function darkPixels(shot: Capture, centre: { x: number; y: number }, half: number): number {
  let count = 0;
  for (let y = Math.round(centre.y - half); y <= centre.y + half; y++) {
    for (let x = Math.round(centre.x - half); x <= centre.x + half; x++) {
      if (shot.rgbAt(x, y).every((channel) => channel < 64)) count++;
    }
  }
  return count;
}
