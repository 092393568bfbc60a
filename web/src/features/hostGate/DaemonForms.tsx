import { useState, type FormEvent } from 'react';
import { HardDrive, KeyRound, Loader2, Server, ShieldCheck } from 'lucide-react';
import { useI18n } from '../../shared/i18n/I18nProvider';
import { Button } from '../../shared/kit/Button';
import { fieldInputClass, fieldLabelClass } from '../../shared/kit/fields';
import type { HostApi, HostInfo } from '../../platform/headless/hostApi';
import { hostAddressLine, submitLogin, submitSetup, type FormResult } from './gateFlow';

interface FormProps {
  info: HostInfo;
  /** The host's local API; the page's own by default. */
  api: HostApi;
  onSuccess(token: string): void;
}

function useFormResult() {
  const { t } = useI18n();
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<FormResult>, onSuccess: (token: string) => void) => {
    setError('');
    setBusy(true);
    const result = await work();
    setBusy(false);
    if ('token' in result) onSuccess(result.token);
    else setError('errorKey' in result ? t(result.errorKey) : result.errorText);
  };
  return { error, busy, run, setError };
}

function ErrorBox({ text }: { text: string }) {
  return text ? (
    <div className="daemon-gate__error" role="alert">
      {text}
    </div>
  ) : null;
}

export function DaemonSetupForm({ info, api, onSuccess }: FormProps) {
  const { t } = useI18n();
  const [displayName, setDisplayName] = useState(info.displayName ?? '');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const { error, busy, run } = useFormResult();

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run(() => submitSetup(api, password, confirm, displayName), onSuccess);
  };

  return (
    <form className="daemon-gate__card" onSubmit={submit} data-testid="daemon-setup">
      <ShieldCheck aria-hidden className="daemon-gate__icon" />
      <h1>{t('daemonSetupTitle')}</h1>
      <p>{t('daemonSetupSubtitle')}</p>
      <fieldset className="daemon-gate__box">
        <legend>
          <KeyRound aria-hidden size={16} /> {t('daemonSetupLocalHeader')}
        </legend>
        <label className={fieldLabelClass}>
          {t('daemonSetupDisplayName')}
          <input className={fieldInputClass} name="displayName" type="text" maxLength={120} value={displayName} placeholder={info.displayName ?? ''}
            onChange={(e) => setDisplayName(e.target.value)} />
        </label>
        <label className={fieldLabelClass}>
          {t('daemonSetupNewPassword')}
          <input className={fieldInputClass} name="password" type="password" dir="ltr" required autoComplete="new-password"
            placeholder={t('daemonSetupPasswordPlaceholder')} value={password} onChange={(e) => setPassword(e.target.value)} />
          <small className="daemon-gate__hint">{t('daemonSetupPasswordHint')}</small>
        </label>
        <label className={fieldLabelClass}>
          {t('daemonSetupConfirmPassword')}
          <input className={fieldInputClass} name="confirm" type="password" dir="ltr" required autoComplete="new-password"
            placeholder="••••••••" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
        </label>
      </fieldset>
      <ErrorBox text={error} />
      <Button type="submit" variant="primary" disabled={busy}>
        {busy ? <Loader2 aria-hidden className="nv-spin" size={16} /> : null} {t('daemonSetupSubmit')}
      </Button>
    </form>
  );
}

export function DaemonLoginForm({ info, api, onSuccess }: FormProps) {
  const { t } = useI18n();
  const [password, setPassword] = useState('');
  const { error, busy, run } = useFormResult();
  const hostname = typeof window !== 'undefined' ? window.location.hostname : '';

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run(() => submitLogin(api, password), onSuccess);
  };

  return (
    <form className="daemon-gate__card" onSubmit={submit} data-testid="daemon-login">
      <Server aria-hidden className="daemon-gate__icon" />
      <h1>{t('daemonLoginTitle')}</h1>
      <p>{t('daemonLoginSubtitle')}</p>
      <div className="daemon-gate__box">
        <div className="daemon-gate__host">
          <HardDrive aria-hidden size={16} /> <strong>{info.displayName}</strong>
        </div>
        <div className="daemon-gate__address" dir="ltr">
          <code>{hostAddressLine(info, hostname)}</code>
        </div>
      </div>
      <label className={fieldLabelClass}>
        {t('daemonLoginPassword')}
        <input className={fieldInputClass} name="password" type="password" dir="ltr" required autoFocus autoComplete="current-password"
          placeholder="••••••••" value={password} onChange={(e) => setPassword(e.target.value)} />
      </label>
      <ErrorBox text={error} />
      <Button type="submit" variant="primary" disabled={busy}>
        {busy ? <Loader2 aria-hidden className="nv-spin" size={16} /> : null} {t('daemonLoginSubmit')}
      </Button>
    </form>
  );
}
