// Element builders for every screen. Text always goes in as text nodes, so a
// name from another machine can never turn into markup.

type Listener = (event: Event) => void;

/** A child of `el`: strings and numbers become text nodes; null, undefined and false are skipped. */
export type Child = Node | string | number | null | undefined | false;

/**
 * Attributes of `el`:
 * - `class`: the class list as one string;
 * - `style`: properties set one by one (custom properties such as `--dx` included);
 * - `on<event>` with a function: an event listener (`onclick`, `onpointerdown`);
 * - `true` sets an empty attribute (`disabled: true`); false, null and undefined leave it out;
 * - anything else is set as the attribute's text.
 */
export type Props = Record<string, string | number | boolean | null | undefined | Listener | Record<string, string>>;

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: Props | null = null,
  ...children: (Child | readonly Child[])[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props ?? {})) {
    if (value === null || value === undefined || value === false) continue;
    if (name === "class") node.className = String(value);
    else if (name === "style" && typeof value === "object") {
      for (const [prop, v] of Object.entries(value)) node.style.setProperty(prop, v);
    } else if (typeof value === "function") node.addEventListener(name.slice(2).toLowerCase(), value);
    else node.setAttribute(name, value === true ? "" : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

/** Parses constant markup (the icons). Never pass it text that came from outside. */
export function fromHtml(markup: string): Element {
  const template = document.createElement("template");
  template.innerHTML = markup.trim();
  const first = template.content.firstElementChild;
  if (!first) throw new Error("fromHtml: no element in markup");
  return first;
}

const svg = (size: number, paths: string) =>
  `<svg class="icon" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor" ` +
  `stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${paths}</svg>`;

/** Header icons: stroked outlines on a 24-unit grid. Use with `fromHtml`. */
export const icons = {
  chevronDown: svg(15, `<path d="M6 9.5l6 6 6-6"/>`),
  cross: svg(14, `<path d="M6 6l12 12M18 6L6 18"/>`),
  speechBubble: svg(
    15,
    `<path d="M6.5 4h11A2.5 2.5 0 0 1 20 6.5v7a2.5 2.5 0 0 1-2.5 2.5H11l-4 3.5V16h-.5A2.5 2.5 0 0 1 4 13.5v-7A2.5 2.5 0 0 1 6.5 4z"/>`,
  ),
  upload: svg(15, `<path d="M12 14.5V4M7.5 8.5L12 4l4.5 4.5"/><path d="M4 14v3.5A2.5 2.5 0 0 0 6.5 20h11a2.5 2.5 0 0 0 2.5-2.5V14"/>`),
} as const;
