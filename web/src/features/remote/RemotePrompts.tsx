// The controller's PIN prompt and the controlled side's approval prompt.
import { KeyRound, MonitorSmartphone } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../shared/i18n';
import { Button, Modal } from '../../shared/kit';
import { isAcceptablePin, pinDigits } from './core/pinRules';
import type { RemoteControl } from './core/remoteControl';
import { useRemoteState } from './useRemoteState';
import './RemotePrompts.css';

export function RemotePinPrompt({ remote }: { remote: RemoteControl }) {
  const { t } = useI18n();
  const { pinPrompt } = useRemoteState(remote);
  const [pin, setPin] = useState('');
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setPin('');
    if (pinPrompt) setTimeout(() => field.current?.focus(), 0);
  }, [pinPrompt]);

  const submit = () => {
    if (!isAcceptablePin(pin)) return;
    remote.submitRemotePin(pin);
    setPin('');
  };

  return (
    <Modal
      open={pinPrompt !== null}
      onClose={() => remote.cancelRemotePin()}
      size="sm"
      icon={<KeyRound size={18} />}
      iconTheme="accent"
      title={t('remotePinLabel')}
      subtitle={`${t('remotePinRequired')} — ${pinPrompt?.peerName ?? t('appName')}`}
      footer={
        <>
          <Button variant="secondary" onClick={() => remote.cancelRemotePin()}>
            {t('cancelBtn')}
          </Button>
          <Button variant="primary" disabled={!isAcceptablePin(pin)} onClick={submit} data-testid="remote-pin-connect">
            {t('connectBtn')}
          </Button>
        </>
      }
    >
      <input
        ref={field}
        type="password"
        inputMode="numeric"
        autoComplete="off"
        className="nv-remote-pin-field"
        placeholder="••••••"
        maxLength={6}
        value={pin}
        data-testid="remote-pin-field"
        onChange={(event) => setPin(pinDigits(event.target.value))}
        onKeyDown={(event) => event.key === 'Enter' && submit()}
      />
    </Modal>
  );
}

export function RemoteApprovalPrompt({ remote }: { remote: RemoteControl }) {
  const { t } = useI18n();
  const { approval } = useRemoteState(remote);
  return (
    <Modal
      open={approval !== null}
      onClose={() => approval && remote.declineRemoteControl(approval.peerId)}
      size="sm"
      icon={<MonitorSmartphone size={18} />}
      iconTheme="warning"
      title={t('remoteControlTitle')}
      footer={
        <>
          <Button variant="secondary" onClick={() => approval && remote.declineRemoteControl(approval.peerId)} data-testid="remote-decline">
            {t('denyBtn')}
          </Button>
          <Button variant="primary" onClick={() => void remote.approve()} data-testid="remote-approve">
            {t('approveBtn')}
          </Button>
        </>
      }
    >
      <p className="nv-remote-approval-text" data-testid="remote-approval-text">
        {t('remoteControlRequest', { name: approval?.peerName ?? '' })}
      </p>
    </Modal>
  );
}
