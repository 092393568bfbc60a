import { Loader2, LogOut } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useI18n } from '../../shared/i18n';
import { Button, fieldInputClass, fieldLabelClass, Ltr, SegmentedControl } from '../../shared/kit';
import type { SessionActions, SignedInAccount } from './core/session';

type AuthMode = 'login' | 'register';

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

export function AuthForm({ session, onSignedIn }: { session: SessionActions; onSignedIn(account: SignedInAccount): void }) {
  const { t } = useI18n();
  const [mode, setMode] = useState<AuthMode>('login');
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      const account =
        mode === 'login' ? await session.signIn(email, password) : await session.register(email, password, name || undefined);
      setBusy(false);
      onSignedIn(account);
    } catch (failure) {
      setBusy(false);
      setError(errorText(failure) || t('authError'));
    }
  };

  return (
    <form className="nv-settings-stack" onSubmit={submit} data-testid="auth-form">
      <SegmentedControl
        options={[
          { value: 'login', label: t('loginMode') },
          { value: 'register', label: t('registerMode') },
        ]}
        value={mode}
        onChange={setMode}
      />
      {mode === 'register' && (
        <label>
          <span className={fieldLabelClass}>{t('nameLabel')}</span>
          <input className={fieldInputClass} name="name" type="text" value={name} onChange={(e) => setName(e.target.value)} />
        </label>
      )}
      <label>
        <span className={fieldLabelClass}>{t('emailLabel')}</span>
        <input className={fieldInputClass} name="email" type="email" dir="ltr" required placeholder="you@example.com"
          autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
      </label>
      <label>
        <span className={fieldLabelClass}>{t('passwordLabel')}</span>
        <input className={fieldInputClass} name="password" type="password" dir="ltr" required minLength={6} placeholder="••••••••"
          autoComplete={mode === 'login' ? 'current-password' : 'new-password'} value={password} onChange={(e) => setPassword(e.target.value)} />
      </label>
      {error && (
        <div className="nv-settings-alert nv-settings-alert--error" role="alert">
          {error}
        </div>
      )}
      <Button type="submit" variant="primary" disabled={busy} className="nv-settings-wide">
        {busy && <Loader2 aria-hidden size={16} className="nv-spin" />}
        {mode === 'login' ? t('loginMode') : t('registerMode')}
      </Button>
      <p className="nv-settings-note">{t('authInfoDesc')}</p>
    </form>
  );
}

export function AccountPanel({ account, onSignOut }: { account: SignedInAccount; onSignOut(): void }) {
  const { t } = useI18n();
  return (
    <div className="nv-settings-stack">
      <div className="nv-settings-account">
        <div className="nv-settings-avatar" aria-hidden>
          {account.email.charAt(0).toUpperCase()}
        </div>
        <div className="nv-settings-account-text">
          {account.displayName && <div className="nv-settings-account-name">{account.displayName}</div>}
          <Ltr className="nv-settings-account-email">{account.email}</Ltr>
        </div>
      </div>
      <Button variant="danger" onClick={onSignOut} className="nv-settings-wide" data-testid="sign-out">
        <LogOut aria-hidden size={16} />
        {t('logoutBtn')}
      </Button>
    </div>
  );
}
