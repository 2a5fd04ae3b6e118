import type { Link, Message } from "../types";

/** Collects what a link delivers and counts its close callbacks. */
export function recordLink(link: Link) {
  const messages: Message[] = [];
  let closes = 0;
  link.onMessage((m) => messages.push(m));
  link.onClose(() => closes++);
  return { messages, closes: () => closes };
}
