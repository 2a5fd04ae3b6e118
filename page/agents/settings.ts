// Merging Quon's hooks into an agent's settings and taking them out again.
// Pure: every function works on a copy and leaves the rest of the file as it was.
import { catalogueAgent, markerTag, type AgentId } from "./catalogue";
import { hookEntry } from "./hook-commands";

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

/** A group is Quon's when any of its hooks runs a command carrying the marker tag. */
function isQuonGroup(group: unknown): boolean {
  const hooks = asObject(group, "a hook group").hooks;
  if (!Array.isArray(hooks)) throw new Error("a hook group has no hooks array");
  let quon = false;
  for (const hook of hooks) {
    const command = asObject(hook, "a hook").command;
    if (typeof command !== "string") throw new Error("a hook has no command");
    if (command.includes(markerTag)) quon = true;
  }
  return quon;
}

/** Quon's group, last, under each of the agent's events; any older Quon group goes. */
export function addHooks(settings: unknown, agent: AgentId, token: string, os: string): JsonObject {
  const copy = asObject(structuredClone(settings), "the settings");
  if (copy.hooks == null) copy.hooks = {};
  const hooks = asObject(copy.hooks, "hooks");
  for (const { event, state } of catalogueAgent(agent).events) {
    const groups = hooks[event] == null ? [] : asGroups(hooks[event], event);
    hooks[event] = [...groups.filter((group) => !isQuonGroup(group)), { hooks: [hookEntry(agent, state, token, os)] }];
  }
  return copy;
}

/** Drops Quon's groups under every event, then any event or `hooks` left empty. */
export function removeHooks(settings: unknown): JsonObject {
  const copy = asObject(structuredClone(settings), "the settings");
  if (copy.hooks == null) return copy;
  const hooks = asObject(copy.hooks, "hooks");
  for (const event of Object.keys(hooks)) {
    const kept = asGroups(hooks[event], event).filter((group) => !isQuonGroup(group));
    if (kept.length === 0) delete hooks[event];
    else hooks[event] = kept;
  }
  if (Object.keys(hooks).length === 0) delete copy.hooks;
  return copy;
}
