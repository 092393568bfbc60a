export function base32(bytes: Uint8Array): string;
export function deviceIdOf(publicKeyHex: string): string;
export function isPublicKeyHex(value: unknown): boolean;
