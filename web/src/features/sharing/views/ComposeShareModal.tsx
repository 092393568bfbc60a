import clsx from 'clsx';
import { Camera, Check, Clipboard, ImagePlus, LoaderCircle, Send, Share2, WifiOff, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { formatBytes, useI18n } from '../../../shared/i18n';
import { Button, DevicePlatformIcon, Modal } from '../../../shared/kit';
import { canSend, chooseRecipient, firstImageFile, imageToSend, needsCandidate, SEND_PAUSE_MS } from '../core/composerRules';
import { screenshotFileName } from '../core/fileNames';
import { prepareCandidate, prepareImageForShare, type ImageEnv } from '../core/imagePreparation';
import type { PreparedImage } from '../core/shareSignals';
import type { ShareDevice, ShareRequest } from '../core/sharingController';
import { detectSnippetLanguage } from '../core/snippets';
import { afterTwoFrames, dataUrlToCanvas } from '../pageAdapters';
import { ScreenshotEditor } from './ScreenshotEditor';
import './ComposeShareModal.css';

export interface ScreenCapture {
  /** Base64 PNG of the first monitor (desktop host). */
  captureScreen?: () => Promise<string>;
  showWindow?: () => void;
}

export interface ComposeShareModalProps {
  open: boolean;
  onClose(): void;
  /** Hands the share over; false when it did not go out (the composer then stays open). */
  onSend(request: ShareRequest): boolean;
  cards: readonly ShareDevice[];
  initialFile?: File | null;
  /** Changes with every request to open, so the same file given again is attached again. */
  initialSerial?: number;
  rememberedRecipient(): string | null;
  imageEnv: ImageEnv;
  screen: ScreenCapture;
  onError(key: 'composeImageReadError'): void;
}

interface Attached {
  file: File;
  preview: string;
}

interface EditorState {
  canvas: HTMLCanvasElement;
  dataUrl?: string;
}

export function ComposeShareModal(props: ComposeShareModalProps) {
  const { open, onClose, onSend, cards, initialFile, initialSerial, rememberedRecipient, imageEnv, screen, onError } = props;
  const { t } = useI18n();
  const [text, setText] = useState('');
  const [recipient, setRecipient] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [attached, setAttached] = useState<Attached | null>(null);
  const [candidate, setCandidate] = useState<PreparedImage | null>(null);
  const [sendOriginal, setSendOriginal] = useState(true);
  const [preparing, setPreparing] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [capturing, setCapturing] = useState(false);
  const [editor, setEditor] = useState<EditorState | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const textArea = useRef<HTMLTextAreaElement>(null);
  const attachSerial = useRef(0);
  const sendingRef = useRef(false);

  const detach = useCallback(() => {
    attachSerial.current++;
    setAttached((old) => {
      if (old) URL.revokeObjectURL(old.preview);
      return null;
    });
    setCandidate(null);
    setSendOriginal(true);
    setPreparing(false);
  }, []);

  const attach = useCallback(
    (file: File) => {
      if (!file.type.startsWith('image/')) return;
      detach();
      const serial = attachSerial.current;
      setAttached({ file, preview: URL.createObjectURL(file) });
      if (!needsCandidate(file.size)) return;
      setPreparing(true);
      setSendOriginal(false);
      prepareCandidate(file, imageEnv)
        .then((made) => {
          if (attachSerial.current === serial) setCandidate(made);
        })
        .catch(() => {
          if (attachSerial.current === serial) setSendOriginal(true);
        })
        .finally(() => {
          if (attachSerial.current === serial) setPreparing(false);
        });
    },
    [detach, imageEnv],
  );

  // Each opening starts afresh.
  useEffect(() => {
    if (!open) return;
    setText('');
    setSending(false);
    sendingRef.current = false;
    setError(null);
    setEditor(null);
    detach();
    let remembered: string | null = null;
    try {
      remembered = rememberedRecipient();
    } catch {
      remembered = null;
    }
    setRecipient(chooseRecipient(cards, remembered));
    requestAnimationFrame(() => textArea.current?.focus());
    // Devices that come online later are shown but not chosen by themselves.
  }, [open]);

  useEffect(() => {
    if (open && initialFile) attach(initialFile);
  }, [open, initialFile, initialSerial, attach]);

  const online = cards.filter((c) => c.online);
  const possible = canSend({ text, hasImage: attached !== null, recipient, preparing });

  const send = async () => {
    if (!possible || sendingRef.current || !recipient) return;
    sendingRef.current = true;
    setSending(true);
    let image: PreparedImage | null;
    try {
      image = await imageToSend(attached?.file ?? null, candidate, sendOriginal, (file) => prepareImageForShare(file, imageEnv));
    } catch (failure) {
      console.error('[ComposeShareModal] reading the image failed', failure);
      onError('composeImageReadError');
      sendingRef.current = false;
      setSending(false);
      return;
    }
    const request: ShareRequest = { text: text.trim(), image, peerId: recipient };
    setTimeout(() => {
      const went = onSend(request);
      sendingRef.current = false;
      setSending(false);
      if (went) onClose();
    }, SEND_PAUSE_MS);
  };

  const takeScreenshot = async () => {
    if (capturing) return;
    setError(null);
    if (screen.captureScreen) {
      setCapturing(true);
      try {
        const dataUrl = `data:image/png;base64,${await screen.captureScreen()}`;
        const canvas = await dataUrlToCanvas(dataUrl);
        setEditor({ canvas, dataUrl });
        afterTwoFrames(() => screen.showWindow?.());
      } catch (failure) {
        console.error('[ComposeShareModal] native screenshot failed', failure);
        screen.showWindow?.();
        setError(failure instanceof Error && failure.message ? failure.message : t('composeScreenshotError'));
      } finally {
        setCapturing(false);
      }
      return;
    }
    const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
    if (!media?.getDisplayMedia) {
      setError(t('composeScreenshotUnsupported'));
      return;
    }
    setCapturing(true);
    let stream: MediaStream | null = null;
    try {
      stream = await media.getDisplayMedia({ video: true, audio: false });
      const canvas = await grabFrame(stream);
      setEditor({ canvas });
    } catch (failure) {
      const name = (failure as { name?: string } | null)?.name;
      if (name !== 'NotAllowedError' && name !== 'AbortError') {
        console.error('[ComposeShareModal] screenshot failed', failure);
        setError(failure instanceof Error && failure.message ? failure.message : t('composeScreenshotError'));
      }
    } finally {
      stream?.getTracks().forEach((track) => track.stop());
      setCapturing(false);
    }
  };

  const pasteText = async () => {
    try {
      const pasted = await navigator.clipboard.readText();
      setText((current) => current + pasted);
    } catch (failure) {
      console.error('[ComposeShareModal] Failed to read clipboard', failure);
    }
  };

  const monospace = detectSnippetLanguage(text) !== 'plain';

  return (
    <>
      <Modal
        open={open}
        onClose={() => {
          if (!editor) onClose();
        }}
        size="xl"
        icon={<Share2 size={18} />}
        iconTheme="accent"
        title={t('composeModalTitle')}
        subtitle={t('composeModalSubtitle')}
        footer={
          <div className="nv-compose-footer">
            <span className="nv-compose-footer-start">
              <Button variant="secondary" size="sm" onClick={() => fileInput.current?.click()}>
                <ImagePlus size={15} />
                {t('composeAttachImage')}
              </Button>
              <Button variant="secondary" size="sm" onClick={() => void takeScreenshot()} disabled={capturing} data-testid="compose-screenshot">
                {capturing ? <LoaderCircle size={15} className="nv-spin" /> : <Camera size={15} />}
                {t('composeScreenshotBtn')}
              </Button>
              <Button variant="secondary" size="sm" onClick={() => void pasteText()}>
                <Clipboard size={15} />
                {t('pasteBtn')}
              </Button>
            </span>
            <span className="nv-compose-footer-end">
              <Button variant="secondary" onClick={onClose}>
                {t('cancelBtn')}
              </Button>
              <Button variant="primary" onClick={() => void send()} disabled={!possible || sending} data-testid="compose-send">
                {sending ? <LoaderCircle size={15} className="nv-spin" /> : <Send size={15} className="nv-flip-rtl" />}
                {sending ? t('sendingLabel') : t('sendBtn')}
              </Button>
            </span>
          </div>
        }
      >
        <div
          className="nv-compose-body"
          data-testid="compose-body"
          onPasteCapture={(event) => {
            const file = firstImageFile(Array.from(event.clipboardData?.files ?? []));
            if (file) {
              event.preventDefault();
              event.stopPropagation();
              attach(file);
            }
          }}
          onDragOver={(event) => {
            event.preventDefault();
            setDragging(true);
          }}
          onDragLeave={(event) => {
            if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDragging(false);
          }}
          onDrop={(event) => {
            event.preventDefault();
            setDragging(false);
            const file = firstImageFile(Array.from(event.dataTransfer?.files ?? []));
            if (file) attach(file);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              void send();
            }
          }}
        >
          <input
            ref={fileInput}
            type="file"
            accept="image/*"
            hidden
            data-testid="compose-file"
            onChange={(event) => {
              const file = event.target.files?.[0];
              if (file) attach(file);
              event.target.value = '';
            }}
          />
          {attached && (
            <div className="nv-compose-attached" data-testid="compose-attached">
              <img src={attached.preview} alt="" className="nv-compose-thumb" />
              <div className="nv-compose-attached-info">
                <p className="nv-compose-file-name">{attached.file.name}</p>
                <p className="nv-compose-file-size">
                  {t('composeOriginalSize')}: <bdi dir="ltr">{formatBytes(attached.file.size)}</bdi>
                  {preparing && ` · ${t('composePreparing')}`}
                  {candidate && !sendOriginal && (
                    <>
                      {` · ${t('composeCompressedSize')}: `}
                      <bdi dir="ltr">~{formatBytes(candidate.sizeBytes)}</bdi>
                    </>
                  )}
                </p>
                {candidate && (
                  <label className="nv-compose-original">
                    <input type="checkbox" checked={sendOriginal} onChange={(e) => setSendOriginal(e.target.checked)} />
                    {t('composeSendOriginal')}
                    {sendOriginal && (
                      <>
                        {' ('}
                        <bdi dir="ltr">{formatBytes(attached.file.size)}</bdi>
                        {')'}
                      </>
                    )}
                  </label>
                )}
              </div>
              <button type="button" className="nv-compose-remove" title={t('composeRemoveImage')} onClick={detach}>
                <X size={14} />
              </button>
            </div>
          )}
          <div className="nv-compose-field">
            <div className="nv-compose-label-row">
              <label className="nv-compose-label" htmlFor="nv-compose-text">
                {attached ? t('composeCaptionLabel') : t('composeTextLabel')}
              </label>
              <span className="nv-compose-count">{t('composeCharCount', { count: text.length })}</span>
            </div>
            <textarea
              id="nv-compose-text"
              ref={textArea}
              data-testid="compose-text"
              className={clsx('nv-compose-text', monospace && 'nv-compose-text--mono')}
              style={{ height: attached ? 80 : 160 }}
              value={text}
              placeholder={attached ? t('composeCaptionPlaceholder') : t('composeTextPlaceholder')}
              onChange={(event) => setText(event.target.value)}
            />
            {!attached && <p className="nv-compose-hint">{t('composeImageHint')}</p>}
          </div>
          {error && <p className="nv-compose-error">{error}</p>}
          <div className="nv-compose-recipients">
            <p className="nv-compose-label">{t('composeRecipientLabel')}</p>
            {online.length === 0 ? (
              <div className="nv-compose-none">
                <WifiOff size={18} />
                <div>
                  <p className="nv-compose-none-title">{t('composeNoOnline')}</p>
                  <p className="nv-compose-none-desc">{t('composeNoOnlineDesc')}</p>
                </div>
              </div>
            ) : (
              <div className="nv-compose-cards">
                {online.map((card) => (
                  <RecipientCard key={card.id} card={card} selected={card.id === recipient} onSelect={() => setRecipient(card.id)} />
                ))}
              </div>
            )}
          </div>
          {dragging && <div className="nv-compose-drop">{t('composeDropImage')}</div>}
        </div>
      </Modal>
      {editor && (
        <ScreenshotEditor
          canvas={editor.canvas}
          initialDataUrl={editor.dataUrl}
          onConfirm={(blob) => {
            setEditor(null);
            attach(new File([blob], screenshotFileName(Date.now()), { type: 'image/png' }));
          }}
          onCancel={() => setEditor(null)}
        />
      )}
    </>
  );
}

export function RecipientCard({ card, selected, onSelect }: { card: ShareDevice; selected: boolean; onSelect(): void }) {
  const { t } = useI18n();
  return (
    <button type="button" className={clsx('nv-recipient', selected && 'nv-recipient--selected')} onClick={onSelect} data-testid="recipient-card">
      <span className="nv-recipient-icon">
        <DevicePlatformIcon platform={card.platform ?? ''} size={18} />
      </span>
      <span className="nv-recipient-text">
        <span className="nv-recipient-name">{card.name}</span>
        <span className="nv-recipient-online">
          <span className="nv-recipient-dot" />
          {t('online')}
        </span>
      </span>
      {selected && (
        <span className="nv-recipient-check">
          <Check size={12} />
        </span>
      )}
    </button>
  );
}

/** The current frame of a display capture on a canvas of the video's size. */
async function grabFrame(stream: MediaStream): Promise<HTMLCanvasElement> {
  const track = stream.getVideoTracks()[0];
  if (!track) throw new Error('no video track');
  const video = document.createElement('video');
  video.muted = true;
  video.srcObject = stream;
  await video.play();
  if (video.readyState < 2) {
    await new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, 2000);
      video.addEventListener(
        'loadeddata',
        () => {
          clearTimeout(timer);
          resolve();
        },
        { once: true },
      );
    });
  }
  const canvas = document.createElement('canvas');
  canvas.width = video.videoWidth || 1280;
  canvas.height = video.videoHeight || 720;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2d context');
  context.drawImage(video, 0, 0, canvas.width, canvas.height);
  video.pause();
  video.srcObject = null;
  return canvas;
}
