// Entry of a test bundle that builds the desktop bridge over the real shell's
// page API inside the running program.
import { createDesktopBridge } from '../desktop/desktopBridge';

const host = window.__NUVOK_HOST__;
Object.assign(window, { nuvokDesktopBridge: host ? createDesktopBridge(host, window) : null });
