import type { ReactNode } from 'react';
import { Check } from 'lucide-react';
import { useI18n } from '../../shared/i18n';

export function SettingsSection({ icon, title, saved, children }: { icon: ReactNode; title: string; saved?: boolean; children?: ReactNode }) {
  const { t } = useI18n();
  return (
    <section className="nv-settings-section">
      <h4 className="nv-settings-section-title">
        {icon}
        <span>{title}</span>
        {saved && (
          <span className="nv-saved-mark">
            <Check size={12} /> {t('folderSavedIndicator')}
          </span>
        )}
      </h4>
      <div className="nv-settings-section-body">{children}</div>
    </section>
  );
}
