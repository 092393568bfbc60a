import type { ShareDevice } from '../core/sharingController';
import { SharedItemsList } from './SharedItemsList';
import { useSharing, useSharingState } from './sharingContext';

/** The share page of the main screen: the history of sent and received items. */
export function SharePage({ devices = [] }: { devices?: readonly ShareDevice[] }) {
  const { controller, openComposer } = useSharing();
  const { items } = useSharingState();
  return (
    <SharedItemsList
      texts={items}
      cards={devices}
      onOpenText={(item) => controller.openSharedItem(item)}
      onDeleteText={(id) => controller.deleteSharedItem(id)}
      onClearAll={() => controller.clearSharedItems()}
      onCopyText={(text) => void controller.copySharedText(text)}
      onCompose={() => openComposer()}
    />
  );
}
