import clsx from 'clsx';
import { useMemo } from 'react';
import { highlightSnippet, LANGUAGE_BADGES, MAX_HIGHLIGHT_LENGTH } from '../core/snippets';
import './SnippetView.css';

export interface SnippetViewProps {
  text: string;
  className?: string;
  maxLength?: number;
}

/** A shared text with its language's tokens coloured and its web links clickable. */
export function SnippetView({ text, className, maxLength = MAX_HIGHLIGHT_LENGTH }: SnippetViewProps) {
  const { language, tokens } = useMemo(() => highlightSnippet(text, maxLength), [text, maxLength]);
  const badge = LANGUAGE_BADGES[language];
  return (
    <div className={clsx('nv-snippet', badge && 'nv-snippet--badged', className)}>
      {badge && <span className="nv-snippet-badge">{badge}</span>}
      <div className="nv-snippet-scroll">
        <pre className="nv-snippet-code" dir="ltr">
          {tokens.map((token, i) =>
            token.type === 'url' ? (
              // A new browsing context: the desktop program hands it to the system's browser.
              <a
                key={i}
                className="nv-tok-url"
                href={token.value}
                target="_blank"
                rel="noopener noreferrer"
                onClick={(event) => event.stopPropagation()}
              >
                {token.value}
              </a>
            ) : (
              <span key={i} className={`nv-tok-${token.type}`}>
                {token.value}
              </span>
            ),
          )}
        </pre>
      </div>
    </div>
  );
}
