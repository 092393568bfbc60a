// Sizes of the share signals, and the bounds a receiver holds a sender to.

/** Longest Base64 text sent as one image signal (inclusive). */
export const SINGLE_IMAGE_MAX_CHARS = 2_000_000;
/** Base64 characters per chunk signal; the last chunk holds the rest. */
export const CHUNK_CHARS = 1_000_000;
/** A chunked transfer is dropped this long after its start. */
export const TRANSFER_TIMEOUT_MS = 90_000;
/** Bytes written per file-chunk call when an image is saved into a folder. */
export const SAVE_SLICE_BYTES = 262_144;

/** Largest image, in bytes, that is sent or accepted. */
export const MAX_IMAGE_BYTES = 25 * 1024 * 1024;
/** Base64 length of the largest image. */
export const MAX_IMAGE_BASE64_CHARS = Math.ceil(MAX_IMAGE_BYTES / 3) * 4;
/** Chunk count of the largest image. */
export const MAX_TOTAL_CHUNKS = Math.ceil(MAX_IMAGE_BASE64_CHARS / CHUNK_CHARS);
/** Longest text or caption that is sent or accepted. */
export const MAX_TEXT_CHARS = 500_000;
/** Longest sender name kept. */
export const MAX_NAME_CHARS = 200;
/** Longest transfer id accepted. */
export const MAX_TRANSFER_ID_CHARS = 64;
/** Chunked transfers one sender may have pending at once. */
export const MAX_PENDING_PER_SENDER = 3;
/** Largest width or height believed. */
export const MAX_IMAGE_SIDE = 100_000;
