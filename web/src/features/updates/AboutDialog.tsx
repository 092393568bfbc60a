import { FileText, Globe, Info, Mail, ShieldCheck, User } from 'lucide-react';
import { useI18n } from '../../shared/i18n';
import { Button, Ltr, Modal } from '../../shared/kit';
import { aboutLinks, aboutTexts, type AboutInfo, type AboutLinkKind } from './core/about';
import './Updates.css';

const LINK_ICONS: Record<AboutLinkKind, typeof Globe> = { website: Globe, privacy: ShieldCheck, terms: FileText, email: Mail };

export interface AboutDialogProps {
  open: boolean;
  onClose(): void;
  info: AboutInfo | null;
  version: string;
}

export function AboutDialog({ open, onClose, info, version }: AboutDialogProps) {
  const { t } = useI18n();
  const texts = aboutTexts(info, { tagline: t('aboutDefaultTagline'), year: new Date().getFullYear() });
  const label: Record<AboutLinkKind, string> = {
    website: t('aboutWebsite'),
    privacy: t('aboutPrivacy'),
    terms: t('aboutTerms'),
    email: '',
  };
  return (
    <Modal
      open={open}
      onClose={onClose}
      size="sm"
      icon={<Info size={20} />}
      iconTheme="info"
      title={t('aboutModalTitle')}
      footer={
        <Button variant="secondary" onClick={onClose} className="nv-update-push">
          {t('closeBtn')}
        </Button>
      }
    >
      <div className="nv-about" data-testid="about-dialog">
        <img className="nv-about-logo" src="./logo.png" width={64} height={64} alt={texts.name} draggable={false} />
        <div className="nv-about-name" dir="auto">
          {texts.name}
        </div>
        <Ltr className="nv-about-version">
          {t('aboutVersion')} {version}
        </Ltr>
        <div className="nv-about-tagline" dir="auto">
          {texts.tagline}
        </div>
        {texts.description && (
          <p className="nv-about-description" dir="auto">
            {texts.description}
          </p>
        )}
        {texts.developer && (
          <div className="nv-about-chip">
            <User aria-hidden size={14} />
            <span>
              {t('aboutDeveloper')}: {texts.developer}
            </span>
          </div>
        )}
        {(() => {
          const links = aboutLinks(info);
          if (links.length === 0) return null;
          return (
            <div className="nv-about-links">
              {links.map((link) => {
                const Icon = LINK_ICONS[link.kind];
                return (
                  <a key={link.kind} className="nv-about-link" href={link.href} target="_blank" rel="noopener noreferrer">
                    <Icon aria-hidden size={14} />
                    {link.kind === 'email' ? <Ltr>{link.text}</Ltr> : label[link.kind]}
                  </a>
                );
              })}
            </div>
          );
        })()}
        <div className="nv-about-copyright" dir="auto">
          {texts.copyright}
        </div>
      </div>
    </Modal>
  );
}
