/** The example path of every local-path field. */
export const PATH_PLACEHOLDER = 'C:\\Users\\…\\Nu-Vok\\…';
