export { detectSnippetLanguage } from './detect';
export { highlightSnippet, MAX_HIGHLIGHT_LENGTH, type HighlightedSnippet } from './highlight';
export { tokenizeByPattern } from './tokenizeByPattern';
export { tokenizeHtml, tokenizeJs, tokenizeJson, tokenizeLinks, tokenizePython, tokenizeShell, tokenizeSql } from './tokenizers';
export { LANGUAGE_BADGES, type SnippetLanguage, type SnippetToken, type SnippetTokenType } from './tokens';
