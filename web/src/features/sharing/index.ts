// Sharing texts and images between paired devices: the history, the composer,
// the screenshot flow and the viewers.
export { createSharing, type SharingFeature, type SharingOptions } from './createSharing';
export type { ShareDevice } from './core/sharingController';
export { shareDevicesOf } from './core/composerRules';
export { SharingProvider } from './views/sharingContext';
export { SharingLayer } from './views/SharingLayer';
export { SharePage } from './views/SharePage';
