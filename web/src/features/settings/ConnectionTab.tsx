import { CircleAlert, CircleCheck, Info } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../shared/i18n';
import { BidiText, Button, fieldInputClass, fieldLabelClass } from '../../shared/kit';
import { ownRun } from '../../shared/lib/bidi';
import type { KeyValueStorage } from '../../shared/lib/storage';
import { probeServer } from '../../services/server';
import { readConnection, saveConnection, serverCheckOf, type ServerCheck } from './core/connection';

const SAVED_MS = 1500;

export function ConnectionSettings({ storage }: { storage: KeyValueStorage }) {
  const { t } = useI18n();
  const [initial] = useState(() => readConnection(storage));
  const [serverUrl, setServerUrl] = useState(initial.serverUrl);
  const [mainServer, setMainServer] = useState(initial.mainServer);
  const [saved, setSaved] = useState(false);
  const [check, setCheck] = useState<ServerCheck | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const saves = useRef(0);
  useEffect(() => () => {
    clearTimeout(timer.current);
    saves.current = -1;
  }, []);

  const save = () => {
    saveConnection(storage, serverUrl, mainServer);
    setSaved(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setSaved(false), SAVED_MS);
    // Says at once whether the saved address is a coordination server; only the latest save's answer shows.
    const mine = ++saves.current;
    setCheck(null);
    void probeServer({ storage }).then((probe) => {
      if (saves.current === mine) setCheck(serverCheckOf(probe));
    });
  };

  return (
    <div className="nv-settings-stack">
      <label>
        <span className={fieldLabelClass}>{t('serverUrlLabel')}</span>
        <input className={`${fieldInputClass} nv-mono`} name="serverUrl" dir="ltr" spellCheck={false} value={serverUrl}
          onChange={(e) => setServerUrl(e.target.value)} />
      </label>
      <label>
        <span className={fieldLabelClass}>{t('mainServerLabel')}</span>
        <input className={`${fieldInputClass} nv-mono`} name="mainServer" dir="ltr" spellCheck={false} value={mainServer}
          onChange={(e) => setMainServer(e.target.value)} />
      </label>
      <div className="nv-settings-alert nv-settings-alert--info">
        <Info aria-hidden size={16} />
        <span>{t('connectionAlert')}</span>
      </div>
      <Button variant={saved ? 'accent' : 'primary'} onClick={save} className="nv-settings-wide" data-testid="save-connection">
        {saved ? t('savedSuccess') : t('saveBtn')}
      </Button>
      {check && (
        <div className={`nv-settings-alert nv-settings-alert--${check.tone}`} role="status" data-testid="server-check">
          {check.tone === 'success' ? <CircleCheck aria-hidden size={16} /> : <CircleAlert aria-hidden size={16} />}
          <span>
            <BidiText text={t(check.key, check.error !== undefined ? { error: ownRun(check.error) } : undefined)} />
          </span>
        </div>
      )}
    </div>
  );
}
