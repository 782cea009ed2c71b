// Tries every way of reaching a loopback listener whose port is in ?port=.
// The policy must stop each one; the test counts connections.
const port = new URLSearchParams(location.search).get('port');
const remote = `http://127.0.0.1:${port}`;
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));

function add(tag, attributes) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  document.body.append(element);
  return element;
}

window.smoke = Object.freeze({
  async tryAll() {
    add('img', { src: `${remote}/image.png` });
    add('link', { rel: 'stylesheet', href: `${remote}/style.css` });
    add('iframe', { src: `${remote}/frame.html` });
    let fetched = 'loaded';
    try {
      await fetch(`${remote}/data.json`);
    } catch (e) {
      fetched = 'refused';
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
    document.getElementById('log').textContent = `violations: ${violations.join(', ')}`;
    return { fetched, violations: [...violations].sort() };
  },
  navigate() {
    location.href = `${remote}/away.html`;
    return true;
  },
  preconnect() {
    add('link', { rel: 'preconnect', href: `${remote}/` });
    return true;
  },
  openBlank() {
    add('a', { target: '_blank', href: `${remote}/blank.html` }).click();
    return true;
  },
});
