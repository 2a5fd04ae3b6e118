// Page start-up. Each step absorbs its own failures, so a failing host
// command never keeps the card from working.
import { AgentActivity } from "./agents/activity";
import { refreshAgentHooks, removeAllHooks } from "./agents/lifecycle";
import { nativeHost, type Host } from "./host";
import { nearbyAnswer, officeCode } from "./net/office";
import { startNetworking } from "./net/start-networking";
import { PopupController } from "./ui/controller";
import { listenToTray } from "./ui/tray-listener";

async function startPage(host: Host, root: HTMLElement): Promise<void> {
  // 1. Hook token and OS, and Quon's hooks moved onto the current token.
  const { hooks, notice } = await refreshAgentHooks(host);

  // 2. The LAN service and both transports; the relay connects at once. The
  // matchmaker and games against people build on these.
  await startNetworking(host, { office: officeCode(), nearby: nearbyAnswer() === true }).catch(() => null);

  // 3. The card, and the host events that drive it.
  const controller = new PopupController({ root, host, hooks });
  new AgentActivity(controller).listen(host);
  listenToTray(host, {
    playNow: () => controller.playNow(),
    showSetup: () => controller.showSetup(),
    openNearby: () => controller.openNearby(),
    removeHooks: () => removeAllHooks(host),
  });

  // 4. The launch URLs answer only once: joining an office from them comes with offices.
  await host.launchUrls().catch(() => null);
  await controller.showSetupIfNeeded();
  // Said once: the next start finds the hooks current and rewrites nothing.
  if (notice !== null) void controller.notice(notice);
}

void startPage(nativeHost(), document.getElementById("app")!);
