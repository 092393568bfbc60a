import { describe, expect, it } from 'vitest';
import { detectSnippetLanguage } from './detect';
import { highlightSnippet } from './highlight';
import { tokenizeHtml, tokenizeJs, tokenizeJson, tokenizeLinks, tokenizePython, tokenizeShell, tokenizeSql } from './tokenizers';
import type { SnippetToken } from './tokens';
import {
  PYTHON_BUILTINS,
  PYTHON_KEYWORDS,
  SCRIPT_BUILTINS,
  SCRIPT_KEYWORDS_IN_ORDER,
  SHELL_COMMANDS,
  SHELL_KEYWORDS,
  SQL_KEYWORDS,
} from './wordLists';

const pairs = (tokens: SnippetToken[]) => tokens.map((t) => [t.type, t.value]);
const joined = (tokens: SnippetToken[]) => tokens.map((t) => t.value).join('');

describe('word lists', () => {
  it('hold every listed word once', () => {
    expect([SCRIPT_KEYWORDS_IN_ORDER.length, SCRIPT_BUILTINS.size, PYTHON_KEYWORDS.size, PYTHON_BUILTINS.size]).toEqual([48, 20, 32, 33]);
    expect([SHELL_KEYWORDS.size, SHELL_COMMANDS.size, SQL_KEYWORDS.size]).toEqual([34, 69, 65]);
  });
});

describe('detectSnippetLanguage', () => {
  it.each([
    ['', 'plain'],
    ['   \n\t ', 'plain'],
    ['{"a": 1}', 'json'],
    ['[1, 2, 3]', 'json'],
    ['{x}', 'plain'],
    ['<b>bold</b>', 'html'],
    ['<3 you', 'plain'],
    ['<div class="a"', 'plain'],
    ['Update: the build passed', 'sql'],
    ['note\n  SELECT * FROM t', 'sql'],
    ['echo $HOME', 'shell'],
    ['echo hello', 'plain'],
    ['@echo off\ndir', 'shell'],
    ['#!/bin/sh\nls', 'shell'],
    [':: comment\nx', 'shell'],
    ['rem note\nx', 'shell'],
    ['Write-Host "hi"', 'shell'],
    ['set PATH=%PATH%;C:\\x', 'shell'],
    ['def f(x):\n    return x', 'python'],
    ['import os\nprint(os.name)', 'python'],
    ['from a import b', 'plain'],
    ['const a = 1;\nlet b = 2;', 'js'],
    ['if you are in (the) room', 'js'],
    ['if you are in the room', 'plain'],
    ['hello world https://example.com', 'plain'],
  ])('%j is %s', (text, language) => {
    expect(detectSnippetLanguage(text)).toBe(language);
  });
});

describe('tokenizers', () => {
  it('split JSON into keys, punctuation and values', () => {
    expect(pairs(tokenizeJson('{"a": 1}'))).toEqual([
      ['punct', '{'],
      ['key', '"a"'],
      ['punct', ':'],
      ['plain', ' '],
      ['number', '1'],
      ['punct', '}'],
    ]);
    expect(pairs(tokenizeJson('[true, null, "x\\"y", -2.5e3]'))).toEqual([
      ['punct', '['],
      ['boolean', 'true'],
      ['punct', ','],
      ['plain', ' '],
      ['null', 'null'],
      ['punct', ','],
      ['plain', ' '],
      ['string', '"x\\"y"'],
      ['punct', ','],
      ['plain', ' '],
      ['number', '-2.5e3'],
      ['punct', ']'],
    ]);
  });

  it('colour script words by kind and keep comments and strings whole', () => {
    expect(pairs(tokenizeJs('const x = undefined; // done\n/* a\nb */ console.log(`t`)'))).toEqual([
      ['keyword', 'const'],
      ['plain', ' '],
      ['plain', 'x'],
      ['plain', ' '],
      ['punct', '='],
      ['plain', ' '],
      ['null', 'undefined'],
      ['punct', ';'],
      ['plain', ' '],
      ['comment', '// done'],
      ['plain', '\n'],
      ['comment', '/* a\nb */'],
      ['plain', ' '],
      ['builtin', 'console'],
      ['punct', '.'],
      ['plain', 'log'],
      ['punct', '('],
      ['string', '`t`'],
      ['punct', ')'],
    ]);
  });

  it('leave an unclosed block comment as punctuation', () => {
    expect(pairs(tokenizeJs('/* a */ b /* c')).slice(-4)).toEqual([
      ['punct', '/'],
      ['punct', '*'],
      ['plain', ' '],
      ['plain', 'c'],
    ]);
  });

  it('read Python strings with prefixes, decorators and complex numbers', () => {
    expect(pairs(tokenizePython("@app.route\ndef f(self): return rb'x' + 2j # c"))).toEqual([
      ['builtin', '@app.route'],
      ['plain', '\n'],
      ['keyword', 'def'],
      ['plain', ' '],
      ['plain', 'f'],
      ['punct', '('],
      ['builtin', 'self'],
      ['punct', ')'],
      ['punct', ':'],
      ['plain', ' '],
      ['keyword', 'return'],
      ['plain', ' '],
      ['string', "rb'x'"],
      ['plain', ' '],
      ['punct', '+'],
      ['plain', ' '],
      ['number', '2j'],
      ['plain', ' '],
      ['comment', '# c'],
    ]);
  });

  it('colour shell words case-blind but keep them as written', () => {
    expect(pairs(tokenizeShell('ECHO ${HOME} --force -x %TEMP%\n:: note'))).toEqual([
      ['builtin', 'ECHO'],
      ['plain', ' '],
      ['variable', '${HOME}'],
      ['plain', ' '],
      ['attr', '--force'],
      ['plain', ' '],
      ['attr', '-x'],
      ['plain', ' '],
      ['variable', '%TEMP%'],
      ['plain', '\n'],
      ['comment', ':: note'],
    ]);
  });

  it('read SQL strings with doubled quotes and keywords in any case', () => {
    expect(pairs(tokenizeSql("Select 'it''s' FROM t -- x"))).toEqual([
      ['keyword', 'Select'],
      ['plain', ' '],
      ['string', "'it''s'"],
      ['plain', ' '],
      ['keyword', 'FROM'],
      ['plain', ' '],
      ['plain', 't'],
      ['plain', ' '],
      ['comment', '-- x'],
    ]);
  });

  it('split an HTML tag into name, attributes and the blank before its end', () => {
    expect(pairs(tokenizeHtml('<!-- c --><a href="x" data-on = \'y\' hidden />'))).toEqual([
      ['comment', '<!-- c -->'],
      ['punct', '<'],
      ['tag', 'a'],
      ['plain', ' '],
      ['attr', 'href'],
      ['punct', '='],
      ['string', '"x"'],
      ['plain', ' '],
      ['attr', 'data-on'],
      ['punct', ' = '],
      ['string', "'y'"],
      ['plain', ' hidden'],
      ['plain', ' '],
      ['punct', '/>'],
    ]);
    expect(pairs(tokenizeHtml('<!DOCTYPE html></B>'))).toEqual([
      ['tag', '<!DOCTYPE html>'],
      ['punct', '</'],
      ['tag', 'B'],
      ['punct', '>'],
    ]);
  });

  it('make links only of lower-case web addresses, trailing punctuation included', () => {
    expect(pairs(tokenizeLinks('see https://a.example/x?y=1). and HTTP://B.example'))).toEqual([
      ['plain', 'see '],
      ['url', 'https://a.example/x?y=1).'],
      ['plain', ' and HTTP://B.example'],
    ]);
  });
});

describe('highlightSnippet', () => {
  it('shows a text over the limit as one plain token, without language', () => {
    const long = 'https://x.example '.repeat(20_000).slice(0, 200_001);
    expect(highlightSnippet(long)).toEqual({ language: 'plain', tokens: [{ type: 'plain', value: long }] });
    expect(highlightSnippet(long.slice(0, 200_000)).tokens.some((t) => t.type === 'url')).toBe(true);
  });

  // Deterministic pseudo-random texts built from the characters the patterns care about.
  const alphabet = ['{', '}', '[', ']', '"', "'", '`', '\\', '<', '>', '/', '*', '-', '!', '=', ':', '#', '%', '$', '@', '\n', ' ', '\t',
    'a', 'Z', '_', '1', '.', 'e', 'select ', 'def ', 'echo ', 'const ', '<!--', '-->', '<!doctype', 'https://', "'''", 'rem '];
  function randomText(seed: number, length: number): string {
    let state = seed;
    let text = '';
    while (text.length < length) {
      state = (state * 1103515245 + 12345) & 0x7fffffff;
      text += alphabet[state % alphabet.length];
    }
    return text;
  }

  it('gives back every text when its tokens are joined, in every language', () => {
    const tokenizers = [tokenizeJson, tokenizeJs, tokenizePython, tokenizeShell, tokenizeSql, tokenizeHtml, tokenizeLinks];
    for (let seed = 1; seed <= 300; seed++) {
      const text = randomText(seed, 1 + (seed % 97) * 3);
      for (const tokenize of tokenizers) {
        const tokens = tokenize(text);
        expect(joined(tokens)).toBe(text);
        expect(tokens.every((t) => t.value.length > 0)).toBe(true);
      }
      expect(joined(highlightSnippet(text).tokens)).toBe(text);
    }
  });
});
