import { describe, expect, it } from 'vitest';
import { accountInitial, accountName } from './pages';

describe('account summary', () => {
  it.each([
    [{ email: 'sara@example.com', displayName: 'Sara K' }, 'Sara K', 'S'],
    [{ email: 'omar@example.com', displayName: '  ' }, 'omar', 'O'],
    [{ email: 'lena@example.com' }, 'lena', 'L'],
    [{ email: 'plain' }, 'plain', 'P'],
  ])('%j shows %s with initial %s', (account, name, initial) => {
    expect(accountName(account)).toBe(name);
    expect(accountInitial(account)).toBe(initial);
  });
});
