import type { Host } from "./host";

/** The popup window's host commands; the host decides where and how. */
export class PopupApi {
  constructor(private readonly host: Host) {}

  /** Places and shows the popup without taking keyboard focus. */
  async show(): Promise<void> {
    await this.host.invoke("show_popup");
  }

  /** Hides the popup and saves where it was dragged to. */
  async hide(): Promise<void> {
    await this.host.invoke("hide_popup");
  }

  /** Lets the popup take keyboard focus (and takes it) or refuse it. */
  async focusable(on: boolean): Promise<void> {
    await this.host.invoke("popup_focusable", { on });
  }

  /** Sizes the window to the card's height in CSS pixels. */
  async resize(height: number): Promise<void> {
    await this.host.invoke("resize_popup", { height });
  }
}

const DRAG_THRESHOLD_PX = 4;
const PRIMARY_BUTTON = 0;

/**
 * Lets the user move the popup by dragging `element`. A press becomes a
 * window drag only after the pointer has travelled 4 CSS pixels, so a press
 * and release in place stays an ordinary click; presses on buttons never drag.
 */
export function makeDraggable(element: HTMLElement, host: Host): void {
  element.addEventListener("pointerdown", (press) => {
    if (press.button !== PRIMARY_BUTTON) return;
    if (press.target instanceof Element && press.target.closest("button")) return;

    const page = element.ownerDocument;
    const stopWatching = () => {
      page.removeEventListener("pointermove", onMove);
      page.removeEventListener("pointerup", stopWatching);
      page.removeEventListener("pointercancel", stopWatching);
    };
    const onMove = (move: PointerEvent) => {
      const distance = Math.hypot(move.clientX - press.clientX, move.clientY - press.clientY);
      if (distance < DRAG_THRESHOLD_PX) return;
      stopWatching();
      // The host must know a drag is under way before the window starts moving.
      host
        .invoke("begin_drag")
        .then(() => host.startDrag())
        .catch(() => {});
    };
    page.addEventListener("pointermove", onMove);
    page.addEventListener("pointerup", stopWatching);
    page.addEventListener("pointercancel", stopWatching);
  });
}
