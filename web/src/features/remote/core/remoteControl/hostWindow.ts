// The desktop's screen capture hides the program's window; once the capture
// ends (or fails to start) the window goes back as the request found it.
import type { CapturedScreen } from '../screenCapture';
import type { RemoteContext } from './remoteContext';

export function restoringWindow(ctx: RemoteContext, capturing: Promise<CapturedScreen>): Promise<CapturedScreen> {
  const window = ctx.deps.hostWindow;
  if (!window) return capturing;
  return capturing.then(
    (captured) => ({
      ...captured,
      stop: () => {
        captured.stop();
        window.restore();
      },
    }),
    (error: unknown) => {
      window.restore();
      throw error;
    },
  );
}
