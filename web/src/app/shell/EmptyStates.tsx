import { FolderPlus, LogIn, UserRound } from 'lucide-react';
import { useI18n } from '../../shared/i18n';
import { Button } from '../../shared/kit';
import './EmptyStates.css';

/** Shown instead of the pages while no one is signed in; after a refused sign-in it asks for a new one. */
export function SignInPrompt({ onOpenAccount, onGuest, expired = false }: { onOpenAccount?: () => void; onGuest: () => void; expired?: boolean }) {
  const { t } = useI18n();
  return (
    <div className="nv-empty-card">
      <span className="nv-empty-icon">
        <LogIn size={20} strokeWidth={1.75} className="nv-flip-rtl" />
      </span>
      <h2 className="nv-empty-title">{t(expired ? 'sessionExpiredTitle' : 'loginRequiredTitle')}</h2>
      <p className="nv-empty-desc">{t(expired ? 'sessionExpiredDesc' : 'loginRequiredDesc')}</p>
      <div className="nv-empty-actions">
        {onOpenAccount && (
          <Button variant="primary" onClick={onOpenAccount}>
            <UserRound size={16} />
            {t('openAccountBtn')}
          </Button>
        )}
        <Button variant="secondary" onClick={onGuest}>
          {t('guestModeBtn')}
        </Button>
      </div>
    </div>
  );
}

/** No device to show: none paired yet, or the filter hides them all. */
export function EmptyDeviceList({ hasDevices, onAddDevice }: { hasDevices: boolean; onAddDevice: () => void }) {
  const { t } = useI18n();
  return (
    <div className="nv-empty-card">
      <span className="nv-empty-icon">
        <FolderPlus size={20} strokeWidth={1.75} />
      </span>
      {hasDevices ? (
        <>
          <h2 className="nv-empty-title">{t('noMatchingResults')}</h2>
          <p className="nv-empty-desc">{t('tryAdjustFilter')}</p>
        </>
      ) : (
        <>
          <h2 className="nv-empty-title">{t('noDevicesYet')}</h2>
          <p className="nv-empty-desc">{t('addDeviceDesc')}</p>
          <div className="nv-empty-actions">
            <Button variant="primary" size="sm" onClick={onAddDevice}>
              <FolderPlus size={14} />
              {t('addDeviceBtn')}
            </Button>
          </div>
        </>
      )}
    </div>
  );
}
