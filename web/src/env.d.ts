/** The program's version, from the project's VERSION file at build time. */
declare const __NUVOK_VERSION__: string;
