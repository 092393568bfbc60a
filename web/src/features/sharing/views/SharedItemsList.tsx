import clsx from 'clsx';
import { Copy, Image as ImageIcon, Inbox, Mailbox, MessageSquareText, Plus, Search, Send, Trash2 } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { useMemo, useState } from 'react';
import { formatBytes, formatRelativeTime, useI18n } from '../../../shared/i18n';
import { Button, DevicePlatformIcon, Isolate, listItemMotion, SegmentedControl, staggerMotion } from '../../../shared/kit';
import { filterItems, previewDirection, previewText, rowPlatform, searchItems, unreadCount, type HistoryFilter } from '../core/historyView';
import type { SharedItem } from '../core/sharedItems';
import type { ShareDevice } from '../core/sharingController';
import { useSharedImageUrl } from './sharingContext';
import './SharedItemsList.css';

export interface SharedItemsListProps {
  texts: readonly SharedItem[];
  cards: readonly ShareDevice[];
  onOpenText(item: SharedItem): void;
  onDeleteText(id: string): void;
  onClearAll(): void;
  onCopyText(text: string): void;
  onCompose(): void;
}

const rowExit = { opacity: 0, height: 0, transition: { duration: 0.18 } };

/** The share history with its filters, search and actions. */
export function SharedItemsList({ texts, cards, onOpenText, onDeleteText, onClearAll, onCopyText, onCompose }: SharedItemsListProps) {
  const { t } = useI18n();
  const [filter, setFilter] = useState<HistoryFilter>('received');
  const [search, setSearch] = useState('');
  const filtered = filterItems(texts, filter);
  const shown = searchItems(filtered, search);
  const unread = unreadCount(texts);
  const hasItems = texts.length > 0;
  const pill = unread > 0 && filter !== 'sent';
  const heading =
    filter === 'sent'
      ? { icon: <Send size={18} />, title: t('sentTitle') }
      : filter === 'received'
        ? { icon: <Inbox size={18} />, title: t('textInboxTitle') }
        : { icon: <Mailbox size={18} />, title: t('messagesTitle') };

  return (
    <section className="nv-page nv-share-page">
      <header className="nv-share-head">
        <div className="nv-share-heading">
          <span className="nv-share-heading-icon">{heading.icon}</span>
          <div>
            <h2 className="nv-share-title">
              {heading.title}
              {pill && <span className="nv-share-pill">{unread}</span>}
            </h2>
            <p className="nv-share-sub">
              {hasItems ? (
                <>
                  {t('textInboxCount', { count: filtered.length })}
                  {pill && ` · ${t('unreadCountLabel', { count: unread })}`}
                </>
              ) : (
                t('noTextsTitle')
              )}
            </p>
          </div>
        </div>
        <div className="nv-share-actions">
          {hasItems && (
            <>
              <label className="nv-share-search">
                <Search size={14} />
                <input value={search} onChange={(e) => setSearch(e.target.value)} placeholder={t('searchTextsPlaceholder')} />
              </label>
              <Button variant="ghost" size="sm" onClick={onClearAll}>
                <Trash2 size={14} />
                {t('clearHistoryBtn')}
              </Button>
            </>
          )}
          <Button variant="primary" size="sm" onClick={onCompose} data-testid="share-new">
            <Plus size={14} />
            {t('composeNewBtn')}
          </Button>
        </div>
      </header>
      {hasItems && (
        <SegmentedControl
          className="nv-share-filter"
          value={filter}
          onChange={setFilter}
          options={[
            { value: 'all', icon: <Mailbox size={14} />, label: <FilterLabel text={t('filterAllMessages')} count={texts.length} /> },
            { value: 'received', icon: <Inbox size={14} />, label: <FilterLabel text={t('filterReceived')} count={filterItems(texts, 'received').length} /> },
            { value: 'sent', icon: <Send size={14} />, label: <FilterLabel text={t('filterSent')} count={filterItems(texts, 'sent').length} /> },
          ]}
        />
      )}
      <div className="nv-share-panel">
        {!hasItems ? (
          <EmptyState icon={<MessageSquareText size={20} />} title={t('noTextsTitle')} desc={t('noTextsDesc')} onCompose={onCompose} />
        ) : filtered.length === 0 ? (
          filter === 'sent' ? (
            <EmptyState icon={<Send size={20} />} title={t('noSentTitle')} desc={t('noSentDesc')} onCompose={onCompose} />
          ) : (
            <EmptyState icon={<Inbox size={20} />} title={t('noTextsTitle')} desc={t('noTextsDesc')} onCompose={onCompose} />
          )
        ) : shown.length === 0 ? (
          <EmptyState icon={<Search size={20} />} title={t('noTextsSearchTitle')} desc={t('noTextsSearchDesc')} />
        ) : (
          <motion.ul className="nv-share-list" variants={staggerMotion(0.03, 0.04)} initial="initial" animate="animate">
            <AnimatePresence initial={false}>
              {shown.map((item) => (
                <SharedItemRow
                  key={item.id}
                  item={item}
                  devices={cards}
                  onOpen={() => onOpenText(item)}
                  onCopy={() => onCopyText(item.text)}
                  onDelete={() => onDeleteText(item.id)}
                />
              ))}
            </AnimatePresence>
          </motion.ul>
        )}
      </div>
    </section>
  );
}

function FilterLabel({ text, count }: { text: string; count: number }) {
  return (
    <span className="nv-share-filter-label">
      {text}
      <span className="nv-share-filter-count">{count}</span>
    </span>
  );
}

function EmptyState({ icon, title, desc, onCompose }: { icon: React.ReactNode; title: string; desc: string; onCompose?: () => void }) {
  const { t } = useI18n();
  return (
    <div className="nv-share-empty">
      <span className="nv-share-empty-icon">{icon}</span>
      <h3 className="nv-share-empty-title">{title}</h3>
      <p className="nv-share-empty-desc">{desc}</p>
      {onCompose && (
        <Button variant="primary" onClick={onCompose}>
          <Plus size={16} />
          {t('composeNewBtnFull')}
        </Button>
      )}
    </div>
  );
}

interface SharedItemRowProps {
  item: SharedItem;
  devices: ReadonlyArray<{ name: string; platform?: string }>;
  onOpen(): void;
  onCopy(): void;
  onDelete(): void;
}

export function SharedItemRow({ item, devices, onOpen, onCopy, onDelete }: SharedItemRowProps) {
  const { t, lang } = useI18n();
  const imageUrl = useSharedImageUrl(item.kind === 'image' ? item.imageId : null);
  const preview = previewText(item.text);
  const previewDir = useMemo(() => previewDirection(item.text), [item.text]);
  const unread = item.direction === 'received' && !item.read;
  const sent = item.direction === 'sent';
  const canCopy = item.kind === 'text' || preview !== '';
  const when = new Date(item.receivedAt);
  return (
    <motion.li
      layout="position"
      variants={listItemMotion}
      exit={rowExit}
      className={clsx('nv-share-row', unread && 'nv-share-row--unread')}
      onClick={onOpen}
      data-testid="share-row"
    >
      <span className={clsx('nv-share-thumb', unread ? 'nv-share-thumb--unread' : sent ? 'nv-share-thumb--sent' : null)}>
        {item.kind === 'image' ? (
          imageUrl ? <img src={imageUrl} alt="" draggable={false} /> : <ImageIcon size={16} />
        ) : (
          <DevicePlatformIcon platform={rowPlatform(item, devices)} />
        )}
        {sent && (
          <span className="nv-share-thumb-mark">
            <Send size={8} />
          </span>
        )}
      </span>
      <span className="nv-share-row-main">
        <span className="nv-share-row-line">
          {sent && <span className="nv-share-sent-tag">{t('sentByYou')}</span>}
          <span className="nv-share-row-name">{item.peerName}</span>
          <span className="nv-share-row-time" title={Number.isNaN(when.getTime()) ? '' : when.toLocaleString()}>
            <bdi dir="ltr">{formatRelativeTime(item.receivedAt, lang)}</bdi>
          </span>
        </span>
        <span className="nv-share-row-preview">
          {item.kind === 'image' ? (
            <>
              {t('imageMessageLabel')}
              {item.imageSize ? (
                <>
                  {' · '}
                  <bdi dir="ltr">{formatBytes(item.imageSize)}</bdi>
                </>
              ) : null}
              {preview ? (
                <>
                  {' — '}
                  <Isolate dir={previewDir}>{preview}</Isolate>
                </>
              ) : null}
            </>
          ) : preview ? (
            <Isolate dir={previewDir}>{preview}</Isolate>
          ) : (
            <span className="nv-share-row-blank">—</span>
          )}
        </span>
      </span>
      <span className="nv-share-row-buttons" onClick={(e) => e.stopPropagation()}>
        {canCopy && (
          <button type="button" title={t('copyTextBtn')} onClick={onCopy}>
            <Copy size={14} />
          </button>
        )}
        <button type="button" title={t('deleteBtn')} onClick={onDelete}>
          <Trash2 size={14} />
        </button>
      </span>
    </motion.li>
  );
}
