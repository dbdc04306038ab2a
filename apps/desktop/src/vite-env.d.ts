/// <reference types="vite/client" />

declare const __MIRN_VENDOR_ORIGIN__: string;
