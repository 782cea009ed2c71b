// Builds an element from a tag, attributes and children. Text always goes in
// as text nodes or attribute values, so data can never become markup.
//   attrs: class, dataset {…}, on<event> (a function), boolean true for an
//   empty attribute; null, undefined and false leave the attribute out.
//   children: strings, numbers, nodes, arrays of them; null and false skipped.
export function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs ?? {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key === 'dataset') Object.assign(el.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function') {
      el.addEventListener(key.slice(2), value);
    } else el.setAttribute(key, value === true ? '' : String(value));
  }
  appendChildren(el, children);
  return el;
}

export function appendChildren(el, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(typeof child === 'object' ? child : String(child));
  }
  return el;
}

// Replaces an element's children with the given ones (none empties it).
export function setChildren(el, ...children) {
  el.replaceChildren();
  return appendChildren(el, children);
}
