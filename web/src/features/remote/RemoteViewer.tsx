// The full-window view of the remote screen; turns local input into input messages.
import clsx from 'clsx';
import { Activity, Camera, ClipboardCopy, Lock, Maximize, Minimize, Monitor, Pin, PinOff, Scan, ScanSearch, Unlock, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import type { HostBridge } from '../../platform/hostBridge';
import { useI18n } from '../../shared/i18n';
import { downloadBlob } from '../../shared/lib/download';
import { buttonName, containedBox, pointerFraction } from './core/pointer';
import type { Quality } from './core/quality';
import type { RemoteControl } from './core/remoteControl';
import { emptyCounters, emptyStats, sampleStats } from './core/viewerStats';
import { ViewerInput, type Fraction } from './core/viewerInput';
import { attachStream } from './core/videoSource';
import { useRemoteState } from './useRemoteState';
import './RemoteViewer.css';

const QUALITIES: Array<[Quality, string, string]> = [
  ['low', 'SD', 'Low'],
  ['medium', 'HD', 'Medium'],
  ['high', 'FHD', 'High'],
];
const TOOLBAR_HIDE_MS = 3_000;

export function RemoteViewer({ remote, bridge }: { remote: RemoteControl; bridge: HostBridge | null }) {
  const { t, isRtl } = useI18n();
  const state = useRemoteState(remote);
  const { viewerOpen: open, status, remoteStream: stream, viewerDeviceName: deviceName, quality, clipboardEnabled } = state;
  const containerRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const [locked, setLocked] = useState(true);
  const lockedRef = useRef(locked);
  lockedRef.current = locked;
  const [toolbarVisible, setToolbarVisible] = useState(true);
  const [pinned, setPinned] = useState(true);
  const [mode, setMode] = useState<'fit' | 'actual'>('fit');
  const [fullscreen, setFullscreen] = useState(false);
  const [showStats, setShowStats] = useState(false);
  const [stats, setStats] = useState(emptyStats);
  const counters = useRef(emptyCounters);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const connected = status === 'connected';

  const input = useMemo(() => new ViewerInput((message) => remote.sendInput(message), () => performance.now(), () => lockedRef.current), [remote]);

  // Each opening starts locked.
  useEffect(() => {
    if (open) setLocked(true);
  }, [open]);

  const setLock = useCallback(
    (next: boolean) => {
      if (next) input.releaseHeldKeys();
      setLocked(next);
    },
    [input],
  );

  const showToolbar = useCallback(() => {
    setToolbarVisible(true);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = null;
    if (!pinned) hideTimer.current = setTimeout(() => setToolbarVisible(false), TOOLBAR_HIDE_MS);
  }, [pinned]);

  useEffect(() => {
    if (open && connected) showToolbar();
  }, [open, connected, pinned, showToolbar]);

  useEffect(() => () => void (hideTimer.current && clearTimeout(hideTimer.current)), []);

  // The picture: muted first, then with sound when allowed and the browser lets it play.
  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    const detach = attachStream(video, stream);
    if (!stream) return;
    const start = () => {
      video.muted = true;
      video.volume = 0.8;
      video.play().then(
        () => {
          const hasAudio = (stream.getTracks() as Array<{ kind: string }>).some((track) => track.kind === 'audio');
          if (hasAudio && state.viewerOptions.enableAudio) video.muted = false;
        },
        () => {
          video.muted = true;
          video.play().catch(() => undefined);
        },
      );
    };
    start();
    video.addEventListener('loadedmetadata', start);
    return () => {
      video.removeEventListener('loadedmetadata', start);
      detach();
    };
  }, [stream, state.viewerOptions.enableAudio]);

  useEffect(() => {
    const changed = () => setFullscreen(Boolean(document.fullscreenElement));
    document.addEventListener('fullscreenchange', changed);
    return () => document.removeEventListener('fullscreenchange', changed);
  }, []);

  useEffect(() => {
    if (state.viewerOptions.autoFullscreen && stream && connected && !document.fullscreenElement) {
      containerRef.current?.requestFullscreen?.().then(() => setFullscreen(true), () => undefined);
    }
  }, [state.viewerOptions.autoFullscreen, stream, connected]);

  useEffect(() => {
    if (connected) containerRef.current?.focus();
  }, [connected]);

  // No page menu while the viewer is open.
  useEffect(() => {
    if (!open) return;
    const block = (event: Event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    window.addEventListener('contextmenu', block, true);
    return () => window.removeEventListener('contextmenu', block, true);
  }, [open]);

  // Keys go to the remote side while open, connected and unlocked; held keys are released on blur.
  useEffect(() => {
    if (!open || !connected || locked) return;
    bridge?.enableKeyboardCapture?.().catch(() => console.warn('[remote-modal] enableKeyboardCapture failed'));
    const onKey = (event: KeyboardEvent) => {
      if (input.key(event.type === 'keydown' ? 'keydown' : 'keyup', { key: event.key, code: event.code })) {
        event.preventDefault();
        event.stopImmediatePropagation();
      }
    };
    const onBlur = () => input.releaseHeldKeys();
    const onHidden = () => document.hidden && input.releaseHeldKeys();
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('blur', onBlur);
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKey, true);
      window.removeEventListener('blur', onBlur);
      document.removeEventListener('visibilitychange', onHidden);
      input.releaseHeldKeys();
      bridge?.disableKeyboardCapture?.().catch(() => console.warn('[remote-modal] disableKeyboardCapture failed'));
    };
  }, [open, connected, locked, bridge, input]);

  useEffect(() => {
    const pc = state.peerConnection;
    if (!showStats || !pc) return;
    const timer = setInterval(() => {
      pc.getStats()
        .then((reports) => {
          setStats((shown) => {
            const next = sampleStats(reports, counters.current, shown, Date.now());
            counters.current = next.counters;
            return next.stats;
          });
        })
        .catch((error: unknown) => console.warn('[remote-modal] stats error:', error));
    }, 1_000);
    return () => clearInterval(timer);
  }, [showStats, state.peerConnection]);

  const fraction = (event: { clientX: number; clientY: number }): Fraction => {
    const video = videoRef.current!;
    const rect = video.getBoundingClientRect();
    const box = mode === 'fit' ? containedBox(rect, video.videoWidth, video.videoHeight) : rect;
    return pointerFraction(box, event.clientX, event.clientY);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLVideoElement>) => {
    showToolbar();
    if (event.pointerType === 'touch') return;
    input.move(fraction(event));
  };

  const onViewMove = (event: React.MouseEvent) => {
    const rect = containerRef.current?.getBoundingClientRect();
    if (rect && event.clientY - rect.top < 10) showToolbar();
  };

  const touchPoints = (event: React.TouchEvent) =>
    Array.from(event.touches).map((touch) => ({ ...fraction(touch), clientX: touch.clientX, clientY: touch.clientY }));

  const toggleFullscreen = () => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    else containerRef.current?.requestFullscreen?.().catch((error: unknown) => console.error('Failed to enter fullscreen:', error));
  };

  const screenshot = () => {
    const video = videoRef.current;
    if (!video || !video.videoWidth) return;
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    canvas.getContext('2d')?.drawImage(video, 0, 0);
    canvas.toBlob((blob) => blob && downloadBlob(`remote-${deviceName}-${Date.now()}.png`, blob), 'image/png');
  };

  const close = () => {
    input.releaseHeldKeys();
    remote.endRemoteControl(true);
  };

  if (!open) return null;
  const rttClass = stats.latency < 50 ? 'good' : stats.latency < 150 ? 'fair' : 'poor';

  return (
    <div className="nv-remote-viewer" dir={isRtl ? 'rtl' : 'ltr'} data-testid="remote-viewer">
      {!toolbarVisible && <div className="nv-remote-reveal" onPointerEnter={showToolbar} />}
      <div className={clsx('nv-remote-toolbar', !toolbarVisible && 'is-hidden')} onPointerMove={showToolbar}>
        <div className="nv-remote-title">
          <Monitor size={16} />
          <span>{t('remoteControlTitle')}</span>
          <span className="nv-remote-sep">/</span>
          <span className="nv-remote-device">{deviceName}</span>
          {connected && (
            <span className="nv-remote-live">
              <span className="nv-remote-live-dot" />
              {t('remoteLive')}
            </span>
          )}
        </div>
        <div className="nv-remote-tools">
          <div className="nv-remote-quality">
            {QUALITIES.map(([value, label, name]) => (
              <button key={value} type="button" title={`${name} quality`} className={clsx(quality === value && 'is-on')} onClick={() => remote.changeRemoteQuality(value)}>
                {label}
              </button>
            ))}
          </div>
          <button type="button" className="nv-remote-tool" title={mode === 'fit' ? 'Actual size (1:1)' : 'Fit to window'} onClick={() => setMode(mode === 'fit' ? 'actual' : 'fit')}>
            {mode === 'fit' ? <ScanSearch size={16} /> : <Scan size={16} />}
          </button>
          <button type="button" className="nv-remote-tool" title="Screenshot" onClick={screenshot}>
            <Camera size={16} />
          </button>
          <button
            type="button"
            className={clsx('nv-remote-tool', locked && 'is-on')}
            title={locked ? t('inputUnlockTitle') : t('inputLockTitle')}
            data-testid="remote-lock"
            onClick={() => setLock(!locked)}
          >
            {locked ? <Lock size={16} /> : <Unlock size={16} />}
          </button>
          <button type="button" className={clsx('nv-remote-tool', clipboardEnabled && 'is-on')} title="Toggle clipboard sync" onClick={() => remote.setClipboardEnabled(!clipboardEnabled)}>
            <ClipboardCopy size={16} />
          </button>
          <button type="button" className={clsx('nv-remote-tool', showStats && 'is-on')} title="Performance stats" onClick={() => setShowStats(!showStats)}>
            <Activity size={16} />
          </button>
          <span className="nv-remote-divider" />
          <button type="button" className="nv-remote-tool" title={pinned ? 'Auto-hide toolbar' : 'Pin toolbar'} onClick={() => setPinned(!pinned)}>
            {pinned ? <PinOff size={16} /> : <Pin size={16} />}
          </button>
          <button type="button" className="nv-remote-tool" title="Fullscreen" onClick={toggleFullscreen}>
            {fullscreen ? <Minimize size={16} /> : <Maximize size={16} />}
          </button>
          <button type="button" className="nv-remote-tool nv-remote-close" title="Close" data-testid="remote-close" onClick={close}>
            <X size={16} />
          </button>
        </div>
      </div>
      <div
        ref={containerRef}
        tabIndex={-1}
        className={clsx('nv-remote-body', mode === 'actual' ? 'is-actual' : 'is-fit')}
        onMouseMove={onViewMove}
      >
        {status === 'connecting' && (
          <div className="nv-remote-message">
            <span className="nv-remote-spinner" />
            {t('remoteNegotiating')}
          </div>
        )}
        {status === 'disconnected' && (
          <div className="nv-remote-message">
            {t('remoteTerminated')}
            <button type="button" className="nv-remote-button" onClick={close}>
              {t('closeBtn')}
            </button>
          </div>
        )}
        {connected && !stream && (
          <div className="nv-remote-message">
            <Monitor size={28} />
            Waiting for remote screen stream...
          </div>
        )}
        <video
          ref={videoRef}
          data-testid="remote-video"
          className={clsx('nv-remote-video', !(connected && stream) && 'is-hidden')}
          autoPlay
          playsInline
          onPointerMove={onPointerMove}
          onPointerDown={(event) => event.pointerType !== 'touch' && input.press(buttonName(event.button), fraction(event))}
          onPointerUp={(event) => event.pointerType !== 'touch' && input.release(buttonName(event.button), fraction(event))}
          onDoubleClick={(event) => input.doubleClick(buttonName(event.button), fraction(event))}
          onWheel={(event) => input.wheel(event.deltaX, event.deltaY, event.deltaMode, fraction(event))}
          onTouchStart={(event) => input.touchStart(touchPoints(event))}
          onTouchMove={(event) => input.touchMove(touchPoints(event))}
          onTouchEnd={() => input.touchEnd()}
          onContextMenu={(event) => event.preventDefault()}
        />
        {connected && locked && (
          <div className="nv-remote-locked">
            <Lock size={14} />
            {t('inputLockedBadge')}
          </div>
        )}
        {connected && showStats && (
          <div className="nv-remote-stats" data-testid="remote-stats">
            <div className="nv-remote-stats-head">PERFORMANCE</div>
            <div>FPS: {Number.isFinite(stats.fps) ? stats.fps : '—'}</div>
            <div>
              RTT: <span className={`is-${rttClass}`}>{stats.latency}ms</span>
            </div>
            <div>Bitrate: {(stats.bitrate / 1_000_000).toFixed(1)}Mbps</div>
            <div>Resolution: {stats.resolution || '—'}</div>
            <div>Codec: {stats.codec || '—'}</div>
          </div>
        )}
      </div>
    </div>
  );
}
