// The one way pages build DOM: a tag, attributes and children. Text always
// becomes a text node, never markup.
//
//   el('button', { class: 'btn primary', type: 'button', on: { click: go } }, 'Connect')
//
// Attributes: null, undefined and false are left out, true sets an empty
// attribute, `on` adds event listeners, anything else is set as text.
// Children: strings and numbers become text, nodes are appended, arrays are
// flattened, null, undefined and false are skipped.

const SVG_NS = 'http://www.w3.org/2000/svg';

function apply(node, attrs, children) {
  for (const [name, value] of Object.entries(attrs ?? {})) {
    if (name === 'on') {
      for (const [type, listener] of Object.entries(value ?? {})) node.addEventListener(type, listener);
    } else if (value === true) {
      node.setAttribute(name, '');
    } else if (value !== null && value !== undefined && value !== false) {
      node.setAttribute(name, String(value));
    }
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(node, child);
    else if (typeof child === 'object') node.append(child);
    else node.append(document.createTextNode(String(child)));
  }
}

export function el(tag, attrs = {}, ...children) {
  return apply(document.createElement(tag), attrs, children);
}

// A one-colour SVG file drawn in the element's text colour: the file masks a
// box filled with currentColor. (An <img> would draw the file's currentColor
// as black.) Decorative; the caller's class gives the size.
const GLYPH_STYLE = [
  ['display', 'inline-block'], ['background-color', 'currentColor'],
  ['mask-size', 'contain'], ['mask-repeat', 'no-repeat'], ['mask-position', 'center'],
  ['-webkit-mask-size', 'contain'], ['-webkit-mask-repeat', 'no-repeat'], ['-webkit-mask-position', 'center'],
];

export function glyph(src, attrs = {}) {
  const node = el('span', { ...attrs, 'aria-hidden': 'true' });
  const image = `url("${new URL(src, document.baseURI).href}")`;
  for (const [name, value] of [...GLYPH_STYLE, ['mask-image', image], ['-webkit-mask-image', image]]) {
    node.style.setProperty(name, value);
  }
  return node;
}

// The same for SVG elements (inline line icons).
export function svg(tag, attrs = {}, ...children) {
  return apply(document.createElementNS(SVG_NS, tag), attrs, children);
}
