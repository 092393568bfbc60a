// Sharing texts and images between paired devices: the history, the composer,
// the screenshot flow and the viewers.
export { SharingController, type ShareDevice, type SharingDeps, type SharingState } from './core/sharingController';
export { HotkeyScreenshotFlow, registerInitialHotkey } from './core/hotkeyScreenshot';
export { databaseImageStore, memoryImageStore, type SharedImageStore } from './core/imageStore';
