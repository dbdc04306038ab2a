// The vendor site's addresses, all derived from one build setting.
export const VENDOR_ORIGIN: string = __MIRN_VENDOR_ORIGIN__;

function host(origin: string): string {
  try {
    return new URL(origin).host;
  } catch {
    return "mirn.example";
  }
}

export const SUPPORT_EMAIL = `support@${host(VENDOR_ORIGIN)}`;
export const SUPPORT_PAGE = `${VENDOR_ORIGIN}/support`;
export const GUIDE_BASE = `${VENDOR_ORIGIN}/guides`;
export const DOWNLOAD_PAGE = `${VENDOR_ORIGIN}/download`;
export const VERSION_MANIFEST = `${VENDOR_ORIGIN}/kit/latest.json`;
