// The "Remote Control" tab of the settings dialog: on/off and the access PIN.
import { RefreshCw, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { drawSixDigitPin, loadPinModule } from '../../services/identity';
import { useI18n } from '../../shared/i18n';
import { Button, Switch } from '../../shared/kit';
import type { KeyValueStorage } from '../../shared/lib/storage';
import { isAcceptablePin, pinDigits } from './core/pinRules';
import { isRemoteEnabled, pinRecord, PIN_RECORD_KEY, removePin, setRemoteEnabled, SETTINGS_CHANGED_EVENT } from './core/settingsStore';
import './RemoteSettings.css';

const SAVED_MARK_MS = 1_500;

export function RemoteControlSettings({ storage }: { storage: KeyValueStorage }) {
  const { t } = useI18n();
  const [enabled, setEnabled] = useState(() => isRemoteEnabled(storage));
  const [pin, setPin] = useState('');
  const [hasPin, setHasPin] = useState(() => pinRecord(storage) !== '');
  const [saved, setSaved] = useState(false);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), SAVED_MARK_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const announce = () => window.dispatchEvent(new Event(SETTINGS_CHANGED_EVENT));

  const storePin = async (digits: string) => {
    const { hashPin } = await loadPinModule();
    storage.setItem(PIN_RECORD_KEY, hashPin(digits));
    setHasPin(true);
  };

  const rotate = async () => {
    const fresh = drawSixDigitPin();
    await storePin(fresh);
    setPin(fresh);
    setSaved(true);
    announce();
  };

  // A blank field keeps the stored PIN on Save, so forgetting it is its own step.
  const forgetPin = () => {
    removePin(storage);
    setHasPin(false);
    setPin('');
    setSaved(true);
    announce();
  };

  const tooShort = pin !== '' && !isAcceptablePin(pin);

  const save = async () => {
    if (tooShort) return;
    setRemoteEnabled(storage, enabled);
    if (pin) await storePin(pin);
    setSaved(true);
    announce();
  };

  return (
    <div className="nv-remote-settings" data-testid="remote-settings">
      <div className="nv-remote-row">
        <div className="nv-remote-row-text">
          <div className="nv-remote-row-label">{t('remoteEnabledLabel')}</div>
          <div className="nv-remote-row-desc">{t('remotePinDesc')}</div>
        </div>
        <Switch label={t('remoteEnabledLabel')} testId="remote-enabled" on={enabled} onChange={setEnabled} />
      </div>
      <label className="nv-remote-pin-label" htmlFor="nv-remote-pin">
        {t('remotePinLabel')}
      </label>
      <div className="nv-remote-pin-line">
        <input
          id="nv-remote-pin"
          type="password"
          inputMode="numeric"
          autoComplete="new-password"
          className="nv-remote-pin-field"
          maxLength={6}
          disabled={!enabled}
          value={pin}
          data-testid="remote-settings-pin"
          placeholder={hasPin ? '••••••' : t('remotePinPlaceholder')}
          onChange={(event) => setPin(pinDigits(event.target.value))}
        />
        <Button variant="secondary" disabled={!enabled} title={t('rotatePinTitle')} onClick={() => void rotate()} data-testid="remote-rotate">
          <RefreshCw size={14} />
          {t('rotateBtn')}
        </Button>
        {hasPin && (
          <Button variant="secondary" disabled={!enabled} title={t('removePinTitle')} onClick={forgetPin} data-testid="remote-remove-pin">
            <X size={14} />
            {t('removePinBtn')}
          </Button>
        )}
      </div>
      <p className={tooShort ? 'nv-remote-hint is-error' : 'nv-remote-hint'}>{tooShort ? t('remotePinTooShort') : t('remotePinDesc')}</p>
      <Button variant="primary" className="nv-remote-save" disabled={tooShort} onClick={() => void save()} data-testid="remote-settings-save">
        {saved ? t('savedSuccess') : t('saveBtn')}
      </Button>
    </div>
  );
}
