// Page start-up. Each step absorbs its own failures, so a failing host
// command never keeps the card from working.
import { AgentActivity } from "./agents/activity";
import { refreshAgentHooks, removeAllHooks } from "./agents/lifecycle";
import { takeInvitations } from "./deep-links";
import { nativeHost, type Host } from "./host";
import { FeedbackClient } from "./net/feedback-client";
import { inviteText, joinLink, joinOffice, nearbyAnswer, NearbySetting, officeCode } from "./net/office";
import { startNetworking } from "./net/start-networking";
import { PopupController } from "./ui/controller";
import { cardPanels } from "./ui/panels";
import { People } from "./ui/people";
import { listenToTray } from "./ui/tray-listener";

async function startPage(host: Host, root: HTMLElement): Promise<void> {
  // 1. Hook token and OS, and Quon's hooks moved onto the current token.
  const { hooks, notice } = await refreshAgentHooks(host);
  const os = await host.invoke<unknown>("host_os").catch(() => "");

  // 2. The LAN service and both transports; the relay connects at once. The
  // matchmaker and games against people build on these.
  const networking = await startNetworking(host, { office: officeCode(), nearby: nearbyAnswer() === true }).catch(() => null);
  const relay = networking?.relay ?? null;

  // 3. The card, and the host events that drive it. The matchmaker takes
  // challenges only while the card could show them, and hands it the matches
  // that start while the user is not searching.
  const matchmaker = networking?.matchmaker ?? null;
  let people: People | null = null;
  const controller = new PopupController({
    root,
    host,
    hooks,
    panels: cardPanels({
      nearby: new NearbySetting(host, relay),
      signals: new FeedbackClient({ host, os: typeof os === "string" ? os : "" }),
      inviteText: () => inviteText(joinLink()),
    }),
    people: matchmaker ? (card) => (people = new People(card, matchmaker)) : undefined,
  });
  if (matchmaker) {
    matchmaker.o.isAvailable = () => controller.isAvailable();
    matchmaker.o.onIncoming = (pairing) => (people ? people.incoming(pairing) : pairing.link.close());
  }
  new AgentActivity(controller).listen(host);
  listenToTray(host, {
    playNow: () => controller.playNow(),
    showSetup: () => controller.showSetup(),
    openNearby: () => controller.openNearby(),
    removeHooks: () => removeAllHooks(host),
  });

  // 4. Invitations: launch links, later links, and on the first run the
  // clipboard; the join question comes before the setup card.
  const join = (code: string) => joinOffice(code, { card: controller, relay, host });
  await takeInvitations(host, join, () => controller.showSetupIfNeeded());
  // Said once: the next start finds the hooks current and rewrites nothing.
  if (notice !== null) void controller.notice(notice);
}

void startPage(nativeHost(), document.getElementById("app")!);
