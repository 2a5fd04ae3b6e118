// The card's panels, assembled for the controller: the setup and nearby
// cards' content, the share and feedback panels (at most one open), and the
// strip under the game tiles.
import type { AgentStatus } from "../../agents/agent-hooks";
import type { FeedbackClient } from "../../net/feedback-client";
import { PopupApi } from "../../popup";
import type { Child } from "../dom";
import type { CardPanels, PanelHost } from "../extensions";
import { feedbackPanel } from "./feedback";
import { nearbyBody, nearbyQuestion, type NearbyPreference } from "./nearby";
import { pollQuestion, pollThanks } from "./poll";
import { setupBody } from "./setup";
import { sharePanel } from "./share";

const sentCloseMs = 1600;
const pollThanksMs = 1600;

export interface PanelOptions {
  nearby: NearbyPreference;
  signals: Pick<FeedbackClient, "wagerAnswer" | "voteWager" | "sendFeedback">;
  /** The invitation text with this office's join link. */
  inviteText: () => string;
}

export class Panels implements CardPanels {
  sharePanel: HTMLElement | null = null;
  feedbackPanel: HTMLElement | null = null;
  pollThanks = false;
  // The agent list that Connect produced; opening the setup card fetches a new one.
  private connectedAgents: AgentStatus[] | null = null;
  private readonly popup: PopupApi;

  constructor(
    private readonly card: PanelHost,
    private readonly options: PanelOptions,
  ) {
    this.popup = new PopupApi(card.host);
  }

  get setupDone(): boolean {
    return this.connectedAgents !== null && this.connectedAgents === this.card.agents;
  }

  setupBody(): Child[] {
    return setupBody(this.card, this.setupDone, () => (this.connectedAgents = this.card.agents));
  }

  nearbyBody(): Child[] {
    return nearbyBody(this.card, this.options.nearby);
  }

  menuStrip(): Child[] {
    if (this.options.nearby.isOn() === null) return [nearbyQuestion(this.card, this.options.nearby)];
    return this.wagerPoll();
  }

  wagerPoll(): Child[] {
    if (this.options.nearby.isOn() === null) return [];
    if (this.pollThanks) return [pollThanks()];
    if (this.options.signals.wagerAnswer() !== null) return [];
    return [pollQuestion((yes) => this.vote(yes))];
  }

  toggleShare(): void {
    if (this.sharePanel) {
      this.sharePanel.remove();
      this.sharePanel = null;
      this.card.fit();
      return;
    }
    this.closeFeedback();
    this.sharePanel = sharePanel(this.card.host, this.options.inviteText);
    this.insert(this.sharePanel);
  }

  toggleFeedback(): void {
    if (this.feedbackPanel) {
      this.closeFeedback();
      this.card.fit();
      return;
    }
    this.sharePanel?.remove();
    this.sharePanel = null;
    const panel = feedbackPanel({
      focusable: () => this.popup.focusable(true),
      send: (text) => this.options.signals.sendFeedback(text),
      sent: () =>
        setTimeout(() => {
          if (this.feedbackPanel !== panel) return;
          this.closeFeedback();
          this.card.fit();
        }, sentCloseMs),
    });
    this.feedbackPanel = panel;
    this.insert(panel);
  }

  dropPanels(): void {
    this.sharePanel = null;
    if (this.feedbackPanel) this.unfocus();
    this.feedbackPanel = null;
  }

  private vote(yes: boolean): void {
    this.options.signals.voteWager(yes);
    this.pollThanks = true;
    this.card.redraw();
    setTimeout(() => {
      this.pollThanks = false;
      if (this.card.phaseKind() === "offer") this.card.redraw();
    }, pollThanksMs);
  }

  private closeFeedback(): void {
    if (!this.feedbackPanel) return;
    this.feedbackPanel.remove();
    this.feedbackPanel = null;
    this.unfocus();
  }

  private unfocus(): void {
    this.popup.focusable(false).catch(() => undefined);
  }

  /** Right under the header, or last when the card holds only one thing. */
  private insert(panel: HTMLElement): void {
    const first = this.card.card.firstElementChild;
    if (first && this.card.card.children.length > 1) first.after(panel);
    else this.card.card.append(panel);
    this.card.fit();
  }
}

export function cardPanels(options: PanelOptions): (card: PanelHost) => CardPanels {
  return (card) => new Panels(card, options);
}
