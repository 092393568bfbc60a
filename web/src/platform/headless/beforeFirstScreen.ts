import { bootstrapDeviceKey } from '../../services/identity/identity';
import { detectHeadlessHost } from './headlessHost';

/** The two start-up steps the first screen waits for; neither failure stops the page. */
export async function beforeFirstScreen(): Promise<void> {
  await Promise.allSettled([bootstrapDeviceKey(), detectHeadlessHost()]);
}
