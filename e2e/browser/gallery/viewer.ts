// One Chromium page on the served gallery, for the tests that draw its scenes.
import { mkdir } from "node:fs/promises";
import type { Browser, Page } from "playwright-core";
import { launchChromium, screensDir } from "../support/card-page";
import { serveGallery, type Gallery } from "./serve";

export interface GalleryViewer {
  page: Page;
  /** Shows one scene and waits until it is drawn. */
  open(scene: string, reducedMotion?: "reduce" | "no-preference"): Promise<void>;
  close(): Promise<void>;
}

export async function openGalleryViewer(): Promise<GalleryViewer> {
  await mkdir(screensDir, { recursive: true });
  const gallery: Gallery = await serveGallery();
  const browser: Browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 440, height: 760 }, deviceScaleFactor: 2 });
  return {
    page,
    async open(scene, reducedMotion = "reduce") {
      await page.emulateMedia({ reducedMotion });
      await page.goto(gallery.url(scene));
      await page.waitForSelector("html[data-ready]");
    },
    async close() {
      await browser.close();
      await gallery.close();
    },
  };
}
