import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import type { SharingFeature } from '../createSharing';
import type { SharingState } from '../core/sharingController';

const SharingContext = createContext<SharingFeature | null>(null);

export function SharingProvider({ sharing, children }: { sharing: SharingFeature; children: ReactNode }) {
  return <SharingContext.Provider value={sharing}>{children}</SharingContext.Provider>;
}

export function useSharing(): SharingFeature {
  const sharing = useContext(SharingContext);
  if (!sharing) throw new Error('useSharing outside SharingProvider');
  return sharing;
}

export function useSharingState(): SharingState {
  const { controller } = useSharing();
  return useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
}

// Object URLs of stored images, made once per image for the life of the page.
const imageUrls = new Map<string, string>();

/** An object URL of a stored image; null while it loads or when it is missing. */
export function useSharedImageUrl(imageId: string | null | undefined): string | null {
  const { images } = useSharing();
  const [url, setUrl] = useState<string | null>(() => (imageId ? (imageUrls.get(imageId) ?? null) : null));
  useEffect(() => {
    if (!imageId) {
      setUrl(null);
      return;
    }
    const known = imageUrls.get(imageId);
    if (known) {
      setUrl(known);
      return;
    }
    let live = true;
    setUrl(null);
    void images.get(imageId).then((record) => {
      if (!record) return;
      const made = imageUrls.get(imageId) ?? URL.createObjectURL(record.blob);
      imageUrls.set(imageId, made);
      if (live) setUrl(made);
    });
    return () => {
      live = false;
    };
  }, [imageId, images]);
  return url;
}
