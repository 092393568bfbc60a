// Injected failures and delays for tests: a rule matches a method (optional)
// and a path (exact, or a prefix when it ends with "*") and applies `times`
// times (unlimited when absent).

export class Faults {
  constructor() {
    this.rules = [];
  }

  clear() {
    this.rules = [];
  }

  add(kind, rule) {
    if (typeof rule.path !== 'string' || !rule.path.startsWith('/')) throw new Error('path must start with "/"');
    this.rules.push({ kind, ...rule, method: rule.method ? String(rule.method).toUpperCase() : undefined });
  }

  /** Takes the first matching rule of a kind, counting one use. */
  take(kind, method, pathname) {
    const index = this.rules.findIndex((r) => r.kind === kind && matches(r, method, pathname));
    if (index < 0) return undefined;
    const rule = this.rules[index];
    if (typeof rule.times === 'number') {
      rule.times -= 1;
      if (rule.times <= 0) this.rules.splice(index, 1);
    }
    return rule;
  }
}

function matches(rule, method, pathname) {
  if (rule.method && rule.method !== method) return false;
  return rule.path.endsWith('*') ? pathname.startsWith(rule.path.slice(0, -1)) : pathname === rule.path;
}
