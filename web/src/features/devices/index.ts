// Devices and pairing: the coordination session, the device list and the pairing screens.
export { CoordinationSession, type SessionDeps, type SessionEngine, type SessionBinding } from './core/session';
export { buildDefaultPath, folderNameOf, type DefaultPathHost } from './core/defaultPath';
export { normalizePairCode } from './core/records';
export { cardFigures, type ViewMode } from './core/cardFigures';
export { DeviceCard, type DropState } from './DeviceCard';
export { DeviceGrid, ViewModeSwitch, RefreshAllButton, useDeviceViewMode } from './DeviceList';
export { AddDeviceModal, type KnownDevicesApi } from './pairing/AddDeviceModal';
export { BeautifulQRCode } from './pairing/BeautifulQRCode';
export { PairRequestStack, SidePanel } from './pairing/PairRequests';
