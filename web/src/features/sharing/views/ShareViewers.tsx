import { Check, Clipboard, Copy, Download, Image as ImageIcon, MessageSquareText, Send, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { formatBytes, formatRelativeTime, useI18n } from '../../../shared/i18n';
import { Button, Modal } from '../../../shared/kit';
import { SnippetView } from './SnippetView';
import { useSharedImageUrl } from './sharingContext';
import './ShareViewers.css';

interface ViewerCommon {
  open: boolean;
  fromName: string;
  direction?: 'sent' | 'received';
  receivedAt: string;
  isNew?: boolean;
  onClose(): void;
  onDelete?: () => void;
}

function useSubtitle(fromName: string, direction: 'sent' | 'received', receivedAt: string): string | undefined {
  const { t, lang } = useI18n();
  const parts: string[] = [];
  if (fromName) parts.push(direction === 'sent' ? t('toLabel', { name: fromName }) : t('fromLabel', { name: fromName }));
  if (receivedAt) parts.push(formatRelativeTime(receivedAt, lang));
  return parts.length ? parts.join(' · ') : undefined;
}

function DeleteButton({ onDelete, onClose }: { onDelete?: () => void; onClose(): void }) {
  const { t } = useI18n();
  if (!onDelete) return null;
  return (
    <Button
      variant="danger"
      onClick={() => {
        onDelete();
        onClose();
      }}
    >
      <Trash2 size={15} />
      {t('deleteBtn')}
    </Button>
  );
}

export interface TextShareModalProps extends ViewerCommon {
  text: string;
  onCopy(): void;
}

export function TextShareModal({ open, text, fromName, direction = 'received', receivedAt, isNew = false, onClose, onCopy, onDelete }: TextShareModalProps) {
  const { t } = useI18n();
  const subtitle = useSubtitle(fromName, direction, receivedAt);
  const icon = isNew ? <MessageSquareText size={18} /> : direction === 'sent' ? <Send size={18} /> : <Clipboard size={18} />;
  const title = isNew ? t('receivedTextNewTitle') : direction === 'sent' ? t('sentTitle') : t('receivedTextModalTitle');
  return (
    <Modal
      open={open}
      onClose={onClose}
      size="lg"
      icon={icon}
      iconTheme={isNew ? 'accent' : 'info'}
      title={title}
      subtitle={subtitle}
      footer={
        <div className="nv-viewer-footer">
          <DeleteButton onDelete={onDelete} onClose={onClose} />
          <span className="nv-viewer-footer-end">
            <Button variant="secondary" onClick={onClose}>
              {t('closeBtn')}
            </Button>
            <Button variant="primary" onClick={onCopy} data-testid="viewer-copy-text">
              <Copy size={15} />
              {t('copyToClipboardBtn')}
            </Button>
          </span>
        </div>
      }
    >
      <div data-testid="text-viewer">
        <SnippetView text={text} />
        <p className="nv-viewer-count">{t('composeCharCount', { count: text.length })}</p>
      </div>
    </Modal>
  );
}

export interface ImageViewerProps extends ViewerCommon {
  imageId: string | null;
  caption: string;
  meta: { width: number; height: number; sizeBytes: number; mime: string } | null;
  onSave(): void;
  onCopyImage(): void;
  onCopyCaption?: () => void;
}

export function ImageViewer(props: ImageViewerProps) {
  const { open, imageId, caption, fromName, direction = 'received', receivedAt, isNew = false, meta, onClose, onSave, onCopyImage, onCopyCaption, onDelete } = props;
  const { t } = useI18n();
  const url = useSharedImageUrl(imageId);
  const subtitle = useSubtitle(fromName, direction, receivedAt);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1600);
    return () => clearTimeout(timer);
  }, [copied]);
  const title = isNew ? t('imageViewerNewTitle') : direction === 'sent' ? t('sentTitle') : t('imageViewerTitle');
  const details = [
    meta && meta.width && meta.height ? `${meta.width}×${meta.height}` : '',
    meta && meta.sizeBytes ? formatBytes(meta.sizeBytes) : '',
  ].filter(Boolean);
  return (
    <Modal
      open={open}
      onClose={onClose}
      size="xl"
      icon={direction === 'sent' ? <Send size={18} /> : <ImageIcon size={18} />}
      iconTheme={isNew ? 'accent' : 'info'}
      title={title}
      subtitle={subtitle}
      footer={
        <div className="nv-viewer-footer">
          <DeleteButton onDelete={onDelete} onClose={onClose} />
          <span className="nv-viewer-footer-end">
            <Button variant="secondary" onClick={onClose}>
              {t('closeBtn')}
            </Button>
            <Button
              variant="secondary"
              data-testid="viewer-copy-image"
              onClick={() => {
                setCopied(true);
                onCopyImage();
              }}
            >
              {copied ? <Check size={15} /> : <Copy size={15} />}
              {t('copyImageBtn')}
            </Button>
            <Button variant="primary" onClick={onSave} data-testid="viewer-save-image">
              <Download size={15} />
              {t('saveImageBtn')}
            </Button>
          </span>
        </div>
      }
    >
      <div className="nv-image-viewer" data-testid="image-viewer">
        {url ? (
          <div className="nv-image-viewer-frame">
            <img src={url} alt={caption || 'shared image'} draggable={false} data-testid="viewer-image" />
          </div>
        ) : (
          <div className="nv-image-viewer-missing">
            <ImageIcon size={48} strokeWidth={1.25} />
          </div>
        )}
        {caption && (
          <div className="nv-image-caption">
            <p>
              <bdi>{caption}</bdi>
            </p>
            {onCopyCaption && (
              <button type="button" title={t('copyTextBtn')} onClick={onCopyCaption}>
                <Copy size={13} />
              </button>
            )}
          </div>
        )}
        {details.length > 0 && (
          <p className="nv-image-details" dir="ltr">
            {details.join(' · ')}
          </p>
        )}
      </div>
    </Modal>
  );
}
