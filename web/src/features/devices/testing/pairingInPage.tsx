// Test page: the add-device dialog, the request stack and the bell panel over
// fake server replies, driven from an end-to-end test through window.__pairing.
// The language is the one stored under nuvok.lang.
import '../../../shared/theme/tokens.css';
import '../../../shared/theme/base.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { DeviceRecord, PairingRecord } from '../../../services/server';
import { I18nProvider, directionOf, useI18n } from '../../../shared/i18n';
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
  const { lang } = useI18n();
  const [open, setOpen] = useState(true);
  const [panel, setPanel] = useState<'sidebar' | 'sheet' | null>(null);
  const toggle = (placement: 'sidebar' | 'sheet') => () => setPanel((p) => (p === placement ? null : placement));
  const [hidden, setHidden] = useState<Set<string>>(new Set());
  const hide = (action: string) => (r: PairRequest) => {
    state.actions.push(`${action} ${r.id}`);
    setHidden((prev) => new Set(prev).add(r.id));
  };
  return (
    <div className="nv-main-screen" dir={directionOf(lang)} lang={lang}>
      {/* A stand-in sidebar with the bell at its foot, for the panel's wide placement. */}
      <aside style={{ position: 'fixed', insetBlock: 0, insetInlineStart: 0, width: 240, background: '#fff', borderInlineEnd: '1px solid var(--neutral-200)' }}>
        <button type="button" id="reopen" onClick={() => setOpen(true)}>
          reopen
        </button>
        <button type="button" id="sheet-bell" onClick={toggle('sheet')}>
          narrow bell
        </button>
        <div style={{ position: 'absolute', insetInline: 0, bottom: 24 }}>
          <button type="button" id="bell" onClick={toggle('sidebar')}>
            bell
          </button>
          <SidePanel open={panel === 'sidebar'} requests={requests} onApprove={hide('approve')} onDeny={hide('deny')} onClose={() => setPanel(null)} />
        </div>
      </aside>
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
      <SidePanel open={panel === 'sheet'} placement="sheet" requests={requests} onApprove={hide('approve')} onDeny={hide('deny')} onClose={() => setPanel(null)} />
    </div>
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
