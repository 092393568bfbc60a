// Texts of the headless host's sign-in gate that are not dictionary entries.

export const GATE_TEXTS = {
  connecting: 'Connecting to daemon…',
  unreachableTitle: 'Daemon unreachable',
  unreachableBefore: "The web bundle can't reach ",
  unreachableAfter: '. Make sure the Nu-Vok service is running on this host.',
  retry: 'Retry',
} as const;
