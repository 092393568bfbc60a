// Remote control: the record of each session, and the trust a host's account grants a controller.
import { ownDevice, ownsDevice } from './access.mjs';
import { badRequest, forbidden, notFound } from './errors.mjs';
import { now, recordId, text } from './fields.mjs';

/** Trust is written and read only by the account owning the host. */
export class RemoteControl {
  constructor(store, pairings) {
    this.store = store;
    this.pairings = pairings;
  }

  async startRemoteSession(user, body) {
    const controller = (await ownDevice(this.store, user, body.controllerDeviceId)).id;
    const host = text(body.hostDeviceId);
    if (!(await this.pairings.arePaired(controller, host))) throw forbidden('Devices are not paired');
    const session = await this.store.sessions.add({ controllerDeviceId: controller, hostDeviceId: host, status: 'active', startedAt: now(), endedAt: null });
    return { sessionId: session.id };
  }

  async updateRemoteSession(user, sessionId, body) {
    const key = recordId(sessionId);
    const session = key === undefined ? undefined : await this.store.sessions.get(key);
    if (!session) throw notFound('Session not found');
    if (!(await ownsDevice(this.store, user, session.controllerDeviceId)) && !(await ownsDevice(this.store, user, session.hostDeviceId))) {
      throw forbidden('Session does not belong to this account');
    }
    if (body.status !== undefined) {
      if (typeof body.status !== 'string' || !body.status) throw badRequest('status must be a text');
      session.status = body.status;
      if (body.status === 'ended') session.endedAt = now();
      await this.store.sessions.put(session);
    }
    return {};
  }

  async listTrust(user, hostDeviceId) {
    const host = (await ownDevice(this.store, user, hostDeviceId)).id;
    const trusts = (await this.store.trust.ofHost(host))
      .map(({ controllerDeviceId, allowUnattended, viewOnly, autoEntireScreen }) => ({ controllerDeviceId, allowUnattended, viewOnly, autoEntireScreen }));
    return { trusts };
  }

  async setTrust(user, body) {
    const host = (await ownDevice(this.store, user, body.hostDeviceId)).id;
    const controller = text(body.controllerDeviceId);
    if (!(await this.pairings.arePaired(host, controller))) throw forbidden('Devices are not paired');
    await this.store.trust.put({
      hostDeviceId: host,
      controllerDeviceId: controller,
      allowUnattended: body.allowUnattended === true,
      viewOnly: body.viewOnly === true,
      autoEntireScreen: body.autoEntireScreen === true,
    });
    return {};
  }

  async checkTrust(user, hostDeviceId, controllerDeviceId) {
    const host = (await ownDevice(this.store, user, hostDeviceId)).id;
    const record = (await this.pairings.arePaired(host, controllerDeviceId)) ? await this.store.trust.get(host, controllerDeviceId) : undefined;
    return {
      allowUnattended: record?.allowUnattended ?? false,
      viewOnly: record?.viewOnly ?? false,
      autoEntireScreen: record?.autoEntireScreen ?? true,
    };
  }
}
