// Page-script expressions the journeys evaluate in a program's page: each
// answers whether it found what it acts on, so `waitFor` can retry it.
const q = JSON.stringify;

/** Clicks the first enabled element matching the selector whose text holds `text`. */
export const clickText = (selector: string, text: string) => `(() => {
  const el = [...document.querySelectorAll(${q(selector)})].find((e) => e.textContent.includes(${q(text)}) && !e.disabled);
  if (!el) return false;
  el.click();
  return true;
})()`;

/** Types into a React input as a person would (the value through its own setter, then an input event). */
export const typeInto = (selector: string, value: string) => `(() => {
  const el = document.querySelector(${q(selector)});
  if (!el) return false;
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, ${q(value)});
  el.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
})()`;
