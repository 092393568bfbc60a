import { Download, Loader2, Terminal, TriangleAlert } from 'lucide-react';
import { motion } from 'motion/react';
import { useSyncExternalStore } from 'react';
import { formatBytes, useI18n } from '../../shared/i18n';
import { BidiText, Button, Ltr, Modal } from '../../shared/kit';
import { ltrRun, ownRun } from '../../shared/lib/bidi';
import { headlessUpdateCommand, installFailure, resolveReleaseUrl, type NotInstallable } from './core/release';
import { downloadComplete, progressPercent, shownTotal, type UpdateFlow } from './core/updateFlow';
import './Updates.css';

export interface UpdateDialogProps {
  flow: UpdateFlow;
  isHeadless: boolean;
  serverBase: () => string;
}

const barTransition = { duration: 0.18 };

/** The offered release; covers the whole window above the ordinary dialogs. */
export function UpdateDialog({ flow, isHeadless, serverBase }: UpdateDialogProps) {
  const { t } = useI18n();
  const state = useSyncExternalStore(
    (listener) => flow.subscribe(listener),
    () => flow.current,
    () => flow.current,
  );
  const { reply, phase, progress, error, notInstallable } = state;
  const open = flow.visible;
  const canDismiss = flow.canDismiss;
  const dismiss = () => flow.dismiss();
  if (!reply) return null;

  const release = reply.latest;
  const mandatory = reply.mandatory;
  const title = isHeadless ? t('updateDaemonTitle') : mandatory ? t('updateRequiredTitle') : t('updateAvailableTitle');
  const description = isHeadless ? t('updateDaemonDesc') : mandatory ? t('updateRequiredDesc') : t('updateAvailableDesc');
  const busy = phase === 'downloading' || phase === 'launched';
  const percent = progressPercent(progress);
  // Downloaded and checked: the system installs it once the user agrees.
  const installing = phase === 'downloading' && downloadComplete(progress);
  const failure = installFailure(error);

  const installLabel =
    phase === 'downloading' ? (
      <>
        <Loader2 aria-hidden size={16} className="nv-spin" />
        {installing ? t('updateInstalling') : t('updateDownloading')}
      </>
    ) : phase === 'launched' ? (
      t('updateInstalling')
    ) : phase === 'error' ? (
      t('updateRetryBtn')
    ) : (
      t('updateInstallBtn')
    );

  const footer = isHeadless ? (
    <Button variant="secondary" onClick={dismiss} className="nv-update-push">
      {t('updateDismiss')}
    </Button>
  ) : notInstallable !== null ? (
    <Button variant="secondary" onClick={dismiss} className="nv-update-push" data-testid="update-close">
      {t('closeBtn')}
    </Button>
  ) : (
    <>
      {!mandatory && !busy && (
        <Button variant="ghost" onClick={dismiss} className="nv-update-push" data-testid="update-later">
          {t('updateLaterBtn')}
        </Button>
      )}
      <Button
        variant="primary"
        disabled={busy}
        onClick={() => void flow.install()}
        className={mandatory || busy ? 'nv-update-push' : undefined}
        data-testid="update-install"
      >
        {installLabel}
      </Button>
    </>
  );

  return (
    <Modal
      open={open}
      onClose={dismiss}
      dismissible={canDismiss || isHeadless}
      layerClassName="nv-update-layer"
      size="md"
      icon={mandatory ? <TriangleAlert size={20} /> : <Download size={20} />}
      iconTheme={mandatory ? 'warning' : 'accent'}
      title={title}
      subtitle={description}
      footer={footer}
      className="nv-update-dialog"
    >
      <div className="nv-update-body" data-testid="update-dialog" data-phase={phase}>
        <div className="nv-update-version">
          <span>{t('updateVersionLine', { current: reply.current, latest: release.version })}</span>
          {!isHeadless && (
            <span className="nv-update-size">
              {t('updateSizeLabel')}: <Ltr>{formatBytes(release.fileSize)}</Ltr>
            </span>
          )}
        </div>
        {release.changelog && (
          <div>
            <div className="nv-update-label">{t('updateChangelogLabel')}</div>
            <pre className="nv-update-changelog" dir="auto">{release.changelog}</pre>
          </div>
        )}
        {isHeadless && (
          <>
            <div className="nv-update-command" dir="ltr">
              <Terminal aria-hidden size={16} />
              <code>{headlessUpdateCommand()}</code>
            </div>
            <a className="nv-update-link" href={resolveReleaseUrl(release.downloadUrl, serverBase())} target="_blank" rel="noopener noreferrer">
              {t('updateDaemonDownload')}
            </a>
          </>
        )}
        {!isHeadless && notInstallable !== null && (
          <div className="nv-update-alert nv-update-alert--error" role="alert" data-testid="update-not-installable">
            <NotInstallableText why={notInstallable} />
          </div>
        )}
        {phase === 'downloading' && (
          <div className="nv-update-progress" data-testid="update-progress">
            <div className="nv-update-progress-line">
              <span data-testid="update-progress-line">{installing ? t('updateConfirmInstall') : t('updateDownloading')}</span>
              <Ltr>{percent}%</Ltr>
            </div>
            <div className="nv-update-bar">
              <motion.div className="nv-update-bar-fill" initial={false} animate={{ width: `${percent}%` }} transition={barTransition} />
            </div>
            <Ltr className="nv-update-sizes">
              {formatBytes(progress.downloaded)} / {formatBytes(shownTotal(progress, release))}
            </Ltr>
          </div>
        )}
        {phase === 'launched' && (
          <div className="nv-update-alert nv-update-alert--success" role="status" data-testid="update-installed">
            {t('updateInstalledRestarting')}
          </div>
        )}
        {phase === 'handedOver' && (
          <div className="nv-update-alert nv-update-alert--success" role="status" data-testid="update-handed-over">
            {t('updateHandedOver')}
          </div>
        )}
        {phase === 'error' && (
          <div className="nv-update-alert nv-update-alert--error" role="alert" data-testid="update-error">
            {failure.key === 'updateInstallRefused' ? (
              t('updateInstallRefused')
            ) : failure.key === 'updateInstallFailed' ? (
              <BidiText text={t('updateInstallFailed', { reason: ownRun(failure.detail) })} />
            ) : (
              <BidiText text={t('updateError', { error: ownRun(failure.error) })} />
            )}
          </div>
        )}
      </div>
    </Modal>
  );
}

/** Why this program will not install the release, in the interface's language; an address keeps its direction. */
export function NotInstallableText({ why }: { why: NotInstallable }) {
  const { t } = useI18n();
  const reason =
    why.reason === 'no-digest'
      ? t('updateNoDigest')
      : why.reason === 'not-a-package'
        ? t('updateNotPackage', { name: ltrRun(why.name) })
        : t('updatePlainHttp', { url: ltrRun(why.url) });
  return <BidiText text={t('updateCannotInstall', { reason })} />;
}
