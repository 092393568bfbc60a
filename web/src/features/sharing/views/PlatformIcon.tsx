import { Globe, Laptop, Monitor, Server, Smartphone } from 'lucide-react';

/** The icon of a device's platform. */
export function PlatformIcon({ platform, size = 16 }: { platform?: string; size?: number }) {
  switch (platform) {
    case 'mobile':
    case 'android':
    case 'ios':
      return <Smartphone size={size} />;
    case 'web':
      return <Globe size={size} />;
    case 'linux-server':
      return <Server size={size} />;
    case 'macos':
      return <Laptop size={size} />;
    default:
      return <Monitor size={size} />;
  }
}
