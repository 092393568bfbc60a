// Page script for browser tests: the remote-control test page with stand-ins for the native side.
import { installRemoteTestPage } from './remoteTestPage';

installRemoteTestPage({ bridge: null, nativeServices: false });
