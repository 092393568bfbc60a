import { useCallback, useEffect, useSyncExternalStore } from 'react';
import type { ShareDevice } from '../core/sharingController';
import { ComposeShareModal } from './ComposeShareModal';
import { ImageViewer, TextShareModal } from './ShareViewers';
import { ScreenshotEditor } from './ScreenshotEditor';
import { useSharing, useSharingState } from './sharingContext';

const noHotkeyShot = () => null;
const noSubscription = () => () => {};

/**
 * The sharing dialogs of the main screen: the viewer of the item opened or
 * just received, the composer, and the editor of a hotkey screenshot.
 */
export function SharingLayer({ devices = [] }: { devices?: readonly ShareDevice[] }) {
  const sharing = useSharing();
  const { controller, hotkey, bridge } = sharing;
  const { viewer } = useSharingState();
  const composer = useSyncExternalStore(sharing.subscribeComposer, sharing.composerRequest, sharing.composerRequest);
  const shot = useSyncExternalStore(hotkey?.subscribe ?? noSubscription, hotkey?.current ?? noHotkeyShot, hotkey?.current ?? noHotkeyShot);

  useEffect(() => controller.setDevices(devices), [controller, devices]);
  useEffect(() => sharing.start(), [sharing]);

  const closeViewer = useCallback(() => controller.closeViewer(), [controller]);
  const deleteViewed = viewer.id ? () => controller.deleteSharedItem(viewer.id!) : undefined;

  return (
    <>
      <TextShareModal
        open={viewer.open && viewer.kind !== 'image'}
        text={viewer.text}
        fromName={viewer.fromName}
        direction={viewer.direction}
        receivedAt={viewer.receivedAt}
        isNew={viewer.isNew}
        onClose={closeViewer}
        onCopy={() => void controller.copySharedText(viewer.text)}
        onDelete={deleteViewed}
      />
      <ImageViewer
        open={viewer.open && viewer.kind === 'image'}
        imageId={viewer.imageId}
        caption={viewer.text}
        fromName={viewer.fromName}
        direction={viewer.direction}
        receivedAt={viewer.receivedAt}
        isNew={viewer.isNew}
        meta={viewer.imageMeta}
        onClose={closeViewer}
        onSave={() => viewer.imageId && void controller.saveSharedImage(viewer.imageId)}
        onCopyImage={() => viewer.imageId && void controller.copySharedImage(viewer.imageId)}
        onCopyCaption={viewer.text ? () => void controller.copySharedText(viewer.text) : undefined}
        onDelete={deleteViewed}
      />
      <ComposeShareModal
        open={composer !== null}
        onClose={() => sharing.closeComposer()}
        onSend={(request) => controller.sendShare(request)}
        cards={devices}
        initialFile={composer?.file ?? null}
        initialSerial={composer?.serial}
        rememberedRecipient={sharing.rememberedRecipient}
        imageEnv={sharing.imageEnv}
        screen={{
          captureScreen: bridge?.captureScreen ? () => bridge.captureScreen!() : undefined,
          showWindow: bridge?.showWindow ? () => bridge.showWindow!() : undefined,
        }}
        onError={(key) => sharing.toast(key)}
      />
      {shot && hotkey && (
        <ScreenshotEditor
          canvas={shot.canvas}
          initialDataUrl={shot.dataUrl}
          onConfirm={(blob) => hotkey.confirm(blob)}
          onCancel={() => void hotkey.cancel()}
        />
      )}
    </>
  );
}
