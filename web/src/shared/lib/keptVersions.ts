/**
 * Days a version that no other device held stays in the trash of a folder
 * that keeps none, once sync replaced it with a newer one (a folder with a
 * trash keeps it as long as its other trashed files).
 */
export const KEPT_VERSION_DAYS = 30;
