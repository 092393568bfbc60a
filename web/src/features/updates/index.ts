export { UpdateDialog, type UpdateDialogProps } from './UpdateDialog';
export { AboutDialog, type AboutDialogProps } from './AboutDialog';
export { UpdateFlow, installUpdate, type UpdateFlowEnv } from './core/updateFlow';
export { updatePlatform } from './core/release';
export { loadAboutInfo, cachedAboutInfo, type AboutInfo } from './core/about';
