/** A failure of the store that the owner has to act on; the message says what and where. */
export class StoreError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = 'StoreError';
  }
}

/** Two records that must differ collide (an e-mail address already taken). */
export class StoreConflict extends Error {}
