// Small pieces every device and folder screen shows: the online dot, the
// platform icons and the sync-mode badge.
import clsx from 'clsx';
import { ArrowDown, ArrowDownUp, ArrowUp, Globe, Laptop, Monitor, MonitorSmartphone, Server, Smartphone, type LucideIcon } from 'lucide-react';
import { useI18n } from '../i18n';
import './deviceBadges.css';

export function OnlineDot({ online, className }: { online: boolean; className?: string }) {
  return <span className={clsx('nv-dot', online && 'nv-dot--on nv-online-dot', className)} aria-hidden="true" />;
}

/** The icon of a device's registered platform (cards, pairing notices, shared items). */
export function devicePlatformIcon(platform: string): LucideIcon {
  switch (platform) {
    case 'mac':
      return Laptop;
    case 'linux':
      return Server;
    case 'android':
      return Smartphone;
    default:
      return Monitor;
  }
}

export function DevicePlatformIcon({ platform, size = 18, className }: { platform: string; size?: number; className?: string }) {
  const Icon = devicePlatformIcon(platform);
  return <Icon size={size} className={className} aria-hidden="true" />;
}

/** The icon of a host platform as the account's device list names it. */
export function hostPlatformIcon(platform: string): LucideIcon {
  switch (platform) {
    case 'linux-server':
      return Server;
    case 'web':
      return Globe;
    case 'android':
    case 'ios':
      return Smartphone;
    case 'macos':
    case 'linux':
      return Laptop;
    case 'windows':
      return Monitor;
    default:
      return MonitorSmartphone;
  }
}

export function PlatformIcon({ platform, className }: { platform: string; className?: string }) {
  const Icon = hostPlatformIcon(platform);
  return <Icon size={16} className={className} aria-hidden="true" />;
}

export type SyncModeName = 'send_receive' | 'send_only' | 'receive_only';

const MODES: Record<SyncModeName, { icon: LucideIcon; key: 'modeTwoWay' | 'modeSendOnly' | 'modeReceiveOnly' }> = {
  send_receive: { icon: ArrowDownUp, key: 'modeTwoWay' },
  send_only: { icon: ArrowUp, key: 'modeSendOnly' },
  receive_only: { icon: ArrowDown, key: 'modeReceiveOnly' },
};

export function SyncModeBadge({ mode }: { mode?: SyncModeName | null }) {
  const { t } = useI18n();
  const name: SyncModeName = mode && mode in MODES ? mode : 'send_receive';
  const { icon: Icon, key } = MODES[name];
  return (
    <span className={clsx('nv-mode-badge', `nv-mode-badge--${name}`)}>
      <Icon size={10} aria-hidden="true" />
      {t(key)}
    </span>
  );
}
