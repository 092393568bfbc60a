// Submitting the accept form of an incoming folder and the add-folder dialog.
import type { Translate } from '../../../shared/i18n';
import { errorMessage } from './folderActions';

/** Accepts with the trimmed path; answers the error line to show, or null. */
export async function submitAccept(path: string, onAccept: (localPath: string) => Promise<void>, t: Translate): Promise<string | null> {
  const localPath = path.trim();
  if (!localPath) return t('selectLocalPathFirst');
  try {
    await onAccept(localPath);
    return null;
  } catch (error) {
    return errorMessage(error, t('toastFolderAcceptError'));
  }
}

export interface ProposalInput {
  label: string;
  path: string;
  /** The mobile host makes a private folder when no path is given. */
  mobile?: { pickFolder(): Promise<string | null>; nameFolder(path: string, label: string): void };
}

/** Sends the proposal; answers the error line, or null after `onSubmit` completed. */
export async function submitProposal(
  input: ProposalInput,
  onSubmit: (value: { label: string; localPath: string }) => Promise<void>,
  t: Translate,
  setPath: (path: string) => void,
): Promise<string | null> {
  const label = input.label.trim();
  if (!label) return t('folderLabelInputLabel');
  let localPath = input.path.trim();
  try {
    if (input.mobile && !localPath) {
      const picked = await input.mobile.pickFolder();
      if (!picked) return t('selectLocalPathFirst');
      input.mobile.nameFolder(picked, label);
      localPath = picked;
      setPath(picked);
    }
    if (!localPath) return t('selectLocalPathFirst');
    await onSubmit({ label, localPath });
    return null;
  } catch (error) {
    return errorMessage(error, t('toastFolderProposeError'));
  }
}
