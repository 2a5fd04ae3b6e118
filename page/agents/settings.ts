// Merging Quon's hooks into an agent's settings and taking them out again.
// Pure: every function works on a copy and leaves the rest of the file as it was.
import { catalogueAgent, eventWanted, markerTag, type AgentId } from "./catalogue";
import { hookEntry, type HookEntry } from "./hook-commands";

type JsonObject = Record<string, unknown>;

export function parseSettings(text: string | null): unknown {
  return text ? JSON.parse(text) : {};
}

/** Two-space indentation, no final line end. */
export function formatSettings(settings: unknown): string {
  return JSON.stringify(settings, null, 2);
}

export function hasHooks(text: string | null): text is string {
  return text != null && text.includes(markerTag);
}

export function hasToken(text: string | null, token: string): boolean {
  return hasHooks(text) && text.includes(`k=${token}`);
}

function asObject(value: unknown, what: string): JsonObject {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`${what} is not an object`);
  }
  return value as JsonObject;
}

function asGroups(value: unknown, event: string): unknown[] {
  if (!Array.isArray(value)) throw new Error(`hooks.${event} is not an array`);
  return value;
}

function hookList(group: unknown): unknown[] {
  const hooks = asObject(group, "a hook group").hooks;
  if (!Array.isArray(hooks)) throw new Error("a hook group has no hooks array");
  return hooks;
}

function isQuonHook(hook: unknown): boolean {
  const command = asObject(hook, "a hook").command;
  if (typeof command !== "string") throw new Error("a hook has no command");
  return command.includes(markerTag);
}

/** A group is Quon's when any of its hooks runs a command carrying the marker tag. */
function isQuonGroup(group: unknown): boolean {
  return hookList(group).map(isQuonHook).includes(true);
}

function eventGroups(hooks: JsonObject, event: string): unknown[] {
  return hooks[event] == null ? [] : asGroups(hooks[event], event);
}

/** Drops the event's Quon groups, and the event when nothing is left. */
function dropQuonGroups(hooks: JsonObject, event: string): void {
  const kept = asGroups(hooks[event], event).filter((group) => !isQuonGroup(group));
  if (kept.length === 0) delete hooks[event];
  else hooks[event] = kept;
}

/**
 * Puts Quon's entry in place of every Quon hook under the event, so that every
 * other group and hook keeps its index (Codex trusts hooks by their position).
 * With no Quon hook there yet, `append` adds Quon's group after the others.
 */
function putQuonEntry(hooks: JsonObject, event: string, entry: HookEntry, append: boolean): void {
  let found = false;
  const groups = eventGroups(hooks, event).map((group) => {
    const list = hookList(group);
    if (!list.map(isQuonHook).includes(true)) return group;
    found = true;
    return { ...asObject(group, "a hook group"), hooks: list.map((hook) => (isQuonHook(hook) ? entry : hook)) };
  });
  if (!found && append) groups.push({ hooks: [entry] });
  if (found || append) hooks[event] = groups;
}

/**
 * Quon's hooks under each of the agent's events, on the given token. Quon's
 * existing hooks are rewritten where they stand; an event without one gets
 * Quon's group last. An event the installed version does not know loses
 * Quon's groups; one that needs a version nobody could read stays as it is.
 */
export function addHooks(settings: unknown, agent: AgentId, token: string, os: string, version: string | null = null): JsonObject {
  const copy = asObject(structuredClone(settings), "the settings");
  if (copy.hooks == null) copy.hooks = {};
  const hooks = asObject(copy.hooks, "hooks");
  for (const event of catalogueAgent(agent).events) {
    const wanted = eventWanted(event, version);
    if (wanted === false) {
      if (hooks[event.event] != null) dropQuonGroups(hooks, event.event);
      continue;
    }
    const entry = hookEntry(agent, event.state, token, os, event.timeout);
    putQuonEntry(hooks, event.event, entry, wanted === true);
  }
  return copy;
}

/**
 * Whether the installed version now wants Quon's hook under an event that
 * depends on the version, and the file disagrees (the agent was upgraded or
 * downgraded since Quon wrote it).
 */
export function versionEventsChanged(settings: unknown, agent: AgentId, version: string | null): boolean {
  const hooks = asObject(settings, "the settings").hooks;
  const present = (event: string) => hooks != null && eventGroups(asObject(hooks, "hooks"), event).map(isQuonGroup).includes(true);
  return catalogueAgent(agent).events.some((event) => {
    const wanted = eventWanted(event, version);
    return event.since !== undefined && wanted !== null && wanted !== present(event.event);
  });
}

/** Drops Quon's groups under every event, then any event or `hooks` left empty. */
export function removeHooks(settings: unknown): JsonObject {
  const copy = asObject(structuredClone(settings), "the settings");
  if (copy.hooks == null) return copy;
  const hooks = asObject(copy.hooks, "hooks");
  for (const event of Object.keys(hooks)) dropQuonGroups(hooks, event);
  if (Object.keys(hooks).length === 0) delete copy.hooks;
  return copy;
}
