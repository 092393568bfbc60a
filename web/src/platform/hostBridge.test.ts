import { describe, expect, it } from 'vitest';
import { selectHostBridge } from './hostBridge';

describe('the bridge in use', () => {
  it('is none outside a page', () => {
    expect(selectHostBridge()).toBeNull();
  });
});
