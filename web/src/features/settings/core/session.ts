// What the settings dialog asks of the signed-in session. The coordination
// session owns the account, the token and the device name; the dialog only
// starts its actions and shows its state.
import type { AuthReply } from '../../../services/server';
import type { SessionView } from '../../../shared/session/sessionState';

export interface SignedInAccount {
  email: string;
  displayName?: string | null;
}

export interface SessionActions {
  signIn(email: string, password: string): Promise<SignedInAccount>;
  register(email: string, password: string, displayName?: string): Promise<SignedInAccount>;
  signOut(): void;
  /** Every change of the name field; the session stores it and tells the server once typing stops. */
  renameDevice(name: string): void;
}

export interface AccountApi {
  login(email: string, password: string): Promise<AuthReply>;
  register(email: string, password: string, displayName?: string): Promise<AuthReply>;
}

/** The form's sign-in and registration go to the server, and their reply to the session, which starts. */
export function sessionActions(api: AccountApi, session: Pick<SessionView, 'signedIn' | 'signOut' | 'rename' | 'getState'>): SessionActions {
  const adopt = (reply: AuthReply): SignedInAccount => {
    session.signedIn(reply);
    return session.getState().account ?? { email: reply.user?.email ?? '', displayName: reply.user?.displayName };
  };
  return {
    signIn: async (email, password) => adopt(await api.login(email, password)),
    register: async (email, password, displayName) => adopt(await api.register(email, password, displayName || undefined)),
    signOut: () => session.signOut(),
    renameDevice: (name) => session.rename(name),
  };
}
