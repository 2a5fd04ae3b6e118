import type { Host } from "../host";

/** What the tray menu's items reach on the page. */
export interface TrayTargets {
  playNow(): Promise<void>;
  showSetup(): Promise<void>;
  openNearby(): Promise<void>;
  /** Takes Quon's hooks out of every agent's settings. */
  removeHooks(): Promise<void>;
}

/** Acts on the host's "tray" events; any other item does nothing. Returns the unsubscribe. */
export function listenToTray(host: Host, targets: TrayTargets): () => void {
  const byItem: Record<string, () => Promise<void>> = {
    play: () => targets.playNow(),
    connect: () => targets.showSetup(),
    nearby: () => targets.openNearby(),
    uninstall: () => targets.removeHooks(),
  };
  return host.listen("tray", (item) => {
    if (typeof item !== "string" || !Object.hasOwn(byItem, item)) return;
    byItem[item]().catch(() => undefined);
  });
}
