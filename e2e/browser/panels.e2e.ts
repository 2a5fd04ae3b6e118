// Draws the setup, nearby, share, feedback and poll panels in Chromium, keeps
// screenshots to look at, and checks their look by computed style.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openGalleryViewer, type GalleryViewer } from "./gallery/viewer";
import { screensDir as screens } from "./support/card-page";

const SCENES = ["setup", "setup-done", "nearby-on", "nearby-off", "share", "feedback", "nearby-question", "poll", "poll-thanks"];

let viewer: GalleryViewer;
let page: Page;

const open = (scene: string, reducedMotion?: "reduce" | "no-preference") => viewer.open(scene, reducedMotion);

/** Computed styles of the first match, by property. */
const styles = (selector: string, properties: string[]) =>
  page.$eval(selector, (node, props) => Object.fromEntries(props.map((p) => [p, getComputedStyle(node).getPropertyValue(p)])), properties);

beforeAll(async () => {
  viewer = await openGalleryViewer();
  page = viewer.page;
});

afterAll(async () => {
  await viewer?.close();
});

describe("the panels in a real browser", () => {
  it.each(SCENES)("draws %s", async (scene) => {
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await open(scene);
    await page.locator(".card").screenshot({ path: join(screens, `panel-${scene}.png`) });
    page.removeAllListeners("pageerror");
    expect(errors).toEqual([]);
  });

  it("the setup card's agent rows and dots", async () => {
    await open("setup");
    expect(await styles(".agent-list", ["display", "flex-direction", "row-gap"])).toEqual({
      display: "flex",
      "flex-direction": "column",
      "row-gap": "6px",
    });
    expect(
      await styles(".agent-row", [
        "align-items",
        "column-gap",
        "padding",
        "border-radius",
        "background-color",
        "border-top-width",
        "border-top-color",
      ]),
    ).toEqual({
      "align-items": "center",
      "column-gap": "10px",
      padding: "10px 12px",
      "border-radius": "12px",
      "background-color": "rgba(28, 28, 32, 0.9)",
      "border-top-width": "1px",
      "border-top-color": "rgba(255, 255, 255, 0.1)",
    });
    expect(await styles(".agent-name", ["font-weight", "flex-grow"])).toEqual({ "font-weight": "600", "flex-grow": "1" });
    const dots = await page.$$eval(".status-dot", (nodes) =>
      nodes.map((n) => [
        getComputedStyle(n).width,
        getComputedStyle(n).height,
        getComputedStyle(n).borderRadius,
        getComputedStyle(n).backgroundColor,
      ]),
    );
    expect(dots).toEqual([
      ["8px", "8px", "50%", "rgba(255, 255, 255, 0.2)"],
      ["8px", "8px", "50%", "rgb(251, 191, 36)"],
    ]);
    expect(await styles(".setup-note", ["padding"])).toEqual({ padding: "2px 2px 0px" });
    const [button, body] = await page.$$eval(".setup .btn.primary, .setup", (nodes) => nodes.map((n) => n.getBoundingClientRect().width));
    expect(button).toBeGreaterThan(body - 40);

    await open("setup-done");
    expect(await page.$eval(".status-dot", (n) => getComputedStyle(n).backgroundColor)).toBe("rgb(126, 226, 160)");
  });

  it("the share and feedback panels", async () => {
    await open("share");
    expect(
      await styles(".share-panel", [
        "justify-content",
        "align-items",
        "column-gap",
        "margin",
        "padding",
        "border-radius",
        "background-color",
        "border-top-color",
      ]),
    ).toEqual({
      "justify-content": "space-between",
      "align-items": "center",
      "column-gap": "12px",
      margin: "2px 14px 6px",
      padding: "10px 12px",
      "border-radius": "14px",
      "background-color": "rgba(0, 0, 0, 0.28)",
      "border-top-color": "rgba(255, 255, 255, 0.08)",
    });
    expect(await styles(".share-text", ["min-width"])).toEqual({ "min-width": "0px" });
    expect(await styles(".share-text .note", ["line-height", "margin-top"])).toEqual({ "line-height": "16.2px", "margin-top": "2px" });
    expect(await page.$eval(".card > :nth-child(2)", (n) => n.classList.contains("share-panel"))).toBe(true);

    await open("feedback");
    expect(
      await styles(".feedback-panel", ["flex-direction", "row-gap", "margin", "padding", "border-radius", "background-color"]),
    ).toEqual({
      "flex-direction": "column",
      "row-gap": "8px",
      margin: "2px 14px 6px",
      padding: "10px",
      "border-radius": "14px",
      "background-color": "rgba(0, 0, 0, 0.28)",
    });
    expect(
      await styles(".feedback-text", ["resize", "padding", "border-radius", "background-color", "line-height", "user-select"]),
    ).toEqual({
      resize: "none",
      padding: "9px 11px",
      "border-radius": "10px",
      "background-color": "rgba(255, 255, 255, 0.06)",
      "line-height": "18.2px",
      "user-select": "text",
    });
    await page.click(".feedback-text");
    // Focus follows the host's answer to making the popup focusable, and the look then eases in.
    await expect
      .poll(() => styles(".feedback-text", ["outline-style", "border-top-color", "background-color"]))
      .toEqual({
        "outline-style": "none",
        "border-top-color": "rgba(255, 255, 255, 0.35)",
        "background-color": "rgba(255, 255, 255, 0.09)",
      });
    expect(await styles(".feedback-row", ["justify-content", "column-gap"])).toEqual({
      "justify-content": "space-between",
      "column-gap": "10px",
    });
    expect(await styles(".feedback-row .btn", ["padding", "flex-shrink"])).toEqual({ padding: "6px 14px", "flex-shrink": "0" });
  });

  it("the strip under the tiles: nearby question and poll", async () => {
    const strip = ["justify-content", "column-gap", "margin", "padding", "border-radius", "background-color", "border-top-color"];
    const stripLook = {
      "justify-content": "space-between",
      "column-gap": "12px",
      margin: "0px 14px 14px",
      padding: "12px 14px",
      "border-radius": "14px",
      "background-color": "rgba(0, 0, 0, 0.25)",
      "border-top-color": "rgba(255, 255, 255, 0.08)",
    };
    await open("nearby-question");
    expect(await styles(".strip", strip)).toEqual(stripLook);
    expect(await styles(".strip b", ["font-weight", "letter-spacing"])).toEqual({ "font-weight": "600", "letter-spacing": "-0.195px" });
    expect(await styles(".strip-text", ["flex-direction", "row-gap"])).toEqual({ "flex-direction": "column", "row-gap": "2px" });
    expect(await styles(".strip-text .note", ["font-size", "line-height"])).toEqual({ "font-size": "11.5px", "line-height": "15.525px" });
    expect(await styles(".strip-buttons", ["flex-direction", "row-gap"])).toEqual({ "flex-direction": "column", "row-gap": "6px" });
    expect(await styles(".strip-buttons .btn", ["padding", "font-size", "border-radius"])).toEqual({
      padding: "6px 12px",
      "font-size": "12.5px",
      "border-radius": "9px",
    });

    await open("poll");
    expect(await styles(".strip", strip)).toEqual(stripLook);
    expect(await styles(".strip b", ["line-height"])).toEqual({ "line-height": "16.9px" });
    expect(await styles(".poll-buttons", ["column-gap"])).toEqual({ "column-gap": "8px" });
    expect(await styles(".poll-btn", ["width", "height", "padding", "border-radius", "background-color", "transition-property"])).toEqual({
      width: "36px",
      height: "36px",
      padding: "0px",
      "border-radius": "11px",
      "background-color": "rgba(255, 255, 255, 0.07)",
      "transition-property": "background-color, transform",
    });
    expect(await page.$eval(".poll-btn.down .icon", (n) => getComputedStyle(n).transform)).not.toBe("none");
  });
});
