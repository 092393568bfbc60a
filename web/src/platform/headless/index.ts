export { createHeadlessHost, type HeadlessHost } from './headlessHost';
export { storedHostInfo } from './detect';
export { HostApi, INFO_PATH, type HostInfo } from './hostApi';
