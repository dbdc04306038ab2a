// Application version, read by the desktop interface and by the engine's version line.
export const APP_VERSION = "0.1.13";
export const APP_BUILD = 23;
