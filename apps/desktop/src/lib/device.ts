// Wording that names the user's kind of computer.

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent || "";
}

function platformName(): string {
  if (typeof navigator === "undefined") return "";
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return data?.platform || navigator.platform || "";
}

export function deviceLabel(): string {
  const ua = userAgent();
  if (ua.includes("Windows")) return "this PC";
  if (ua.includes("Linux")) return "this computer";
  return "this Mac";
}

// What the system calls the program that shows folders.
export function fileManagerLabel(): string {
  const ua = userAgent();
  if (ua.includes("Windows")) return "File Explorer";
  if (ua.includes("Linux")) return "the file manager";
  return "Finder";
}

export function isMacHost(): boolean {
  if (typeof navigator === "undefined") return false;
  const ua = userAgent();
  const platform = platformName();
  if (/iPhone|iPad|iPod/.test(ua) || /iPhone|iPad|iPod/.test(platform)) return false;
  return ua.includes("Macintosh") || ua.includes("Mac OS X") || ua.includes("MacIntel") || platform.startsWith("Mac");
}

export function isWindowsHost(): boolean {
  const platform = platformName();
  return userAgent().includes("Windows") || /Win32|Win64|Windows/.test(platform);
}

export function isLinuxHost(): boolean {
  const ua = userAgent();
  return !isWindowsHost() && !isMacHost() && ua.includes("Linux") && !ua.includes("Android");
}

// The word for the user's kind of computer where on-device recognition runs,
// or "" where it does not.
export function recognitionPlatform(): "Mac" | "Windows" | "Linux" | "" {
  if (isMacHost()) return "Mac";
  if (isWindowsHost()) return "Windows";
  return isLinuxHost() ? "Linux" : "";
}
