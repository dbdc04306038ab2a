// Drives the interface from a page script as a user would: finds buttons,
// fields and texts by what they show, types into React's fields and waits
// for what should appear. Joined in front of a window test's page script.
// eslint-disable-next-line @typescript-eslint/no-unused-vars -- used by the script it is joined to
const ui = (() => {
  const visible = (e) => e && e.getClientRects().length > 0;
  const textOf = (e) => (e.getAttribute("aria-label") || e.textContent || "").trim();
  const all = (selector, root = document) => [...root.querySelectorAll(selector)].filter(visible);
  const api = {
    button(name, root) {
      return all("button", root).find((b) => textOf(b) === name) || null;
    },
    nav(name) {
      return api.button(name, document.querySelector("nav"));
    },
    field(label) {
      return (
        all("input, textarea").find((f) => f.placeholder === label || f.getAttribute("aria-label") === label) ||
        all("label").find((l) => l.textContent.trim().startsWith(label))?.querySelector("input, textarea") ||
        null
      );
    },
    has(text) {
      return document.body.innerText.includes(text);
    },
    click(element) {
      if (!element) throw new Error("nothing to click");
      if (element.disabled) throw new Error(`disabled: ${textOf(element)}`);
      element.click();
    },
    fill(element, value) {
      if (!element) throw new Error("no such field");
      const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value").set.call(element, value);
      element.dispatchEvent(new Event("input", { bubbles: true }));
    },
    // Resolves with the first truthy value of probe; fails after `seconds`.
    waitFor(probe, what, seconds = 30) {
      const until = Date.now() + seconds * 1000;
      return new Promise((resolve, reject) => {
        const tick = () => {
          let value;
          try {
            value = probe();
          } catch {
            value = null;
          }
          if (value) return resolve(value);
          if (Date.now() > until) return reject(new Error(`waited for ${what}; page: ${document.body.innerText.slice(0, 2000)}`));
          setTimeout(tick, 25);
        };
        tick();
      });
    },
    waitText(text, seconds) {
      return api.waitFor(() => api.has(text), `"${text}"`, seconds);
    },
    waitButton(name, seconds) {
      return api.waitFor(() => {
        const b = api.button(name);
        return b && !b.disabled ? b : null;
      }, `button "${name}"`, seconds);
    },
  };
  return api;
})();
