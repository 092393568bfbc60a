// Test page: the add-device dialog, the request stack and the bell panel over
// fake server replies, driven from an end-to-end test through window.__pairing.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { DeviceRecord, PairingRecord } from '../../../services/server';
import { I18nProvider } from '../../../shared/i18n';
import { ConfirmProvider } from '../../../shared/kit';
import type { PairRequest } from '../../../shared/session/sessionState';
import { AddDeviceModal } from '../pairing/AddDeviceModal';
import { PairRequestStack, SidePanel } from '../pairing/PairRequests';

const OWN_ID = 'K5FQ2ZXABCDEFGHIJKLMNOPQRSTUVWXYZ234567ABCDEFGHIJKLM';

const state = {
  submitted: [] as string[],
  devices: [] as DeviceRecord[],
  pairings: [] as PairingRecord[],
  failWith: null as string | null,
  ownId: OWN_ID,
  actions: [] as string[],
};

const requests: PairRequest[] = [1, 2, 3, 4].map((n) => ({
  id: String(n),
  pairingId: n,
  fromName: `Device ${n}`,
  fromId: OWN_ID,
  platform: 'linux',
  createdAt: new Date().toISOString(),
}));

function Page() {
  const [open, setOpen] = useState(true);
  const [hidden, setHidden] = useState<Set<string>>(new Set());
  const hide = (action: string) => (r: PairRequest) => {
    state.actions.push(`${action} ${r.id}`);
    setHidden((prev) => new Set(prev).add(r.id));
  };
  return (
    <>
      <button type="button" id="reopen" onClick={() => setOpen(true)}>
        reopen
      </button>
      <AddDeviceModal
        open={open}
        onClose={() => setOpen(false)}
        deviceId={OWN_ID}
        onSubmit={async (code) => {
          state.submitted.push(code);
          if (state.failWith) throw new Error(state.failWith);
        }}
        api={{
          getDevices: async () => ({ devices: state.devices }),
          getPairings: async () => ({ pairings: state.pairings }),
          deleteDevice: async (id) => {
            state.devices = state.devices.filter((d) => d.id !== id);
          },
        }}
      />
      <PairRequestStack requests={requests.filter((r) => !hidden.has(r.id))} onApprove={hide('approve')} onDeny={hide('deny')} onDismiss={hide('dismiss')} />
      <SidePanel open placement="sheet" requests={requests} onApprove={hide('approve')} onDeny={hide('deny')} onClose={() => {}} />
    </>
  );
}

(window as unknown as { __pairing: typeof state }).__pairing = state;
createRoot(document.getElementById('root')!).render(
  <I18nProvider>
    <ConfirmProvider>
      <Page />
    </ConfirmProvider>
  </I18nProvider>,
);
