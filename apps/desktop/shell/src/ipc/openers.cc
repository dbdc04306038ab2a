/*
 * Opens URLs and paths with the system opener, but only after checks that depend on what is
 * opened. Research URLs must match hosts parsed once from a bundled document, site URLs must match
 * the build's pages domain, and both must be plain DNS names. Local preview URLs must name the
 * loopback host with a port, and paths are sent as file URIs. Every route ends in
 * open_with_system, which runs xdg-open detached and with a timeout and reaps an opener that
 * outlives the wait on a background thread. On macOS a local URL first tries to reuse a browser
 * tab through a generated script.
 */
#include "ipc/openers.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/fs.h"
#include "common/hostname.h"
#include "common/json.h"
#include "common/process.h"
#include "common/text.h"
#include "ipc/path_guard.h"
#include "ipc/resolve.h"

namespace mirn::desktop {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kOpener = "xdg-open";

// Checks decoded code points: white space, the C0 controls, DEL and the C1 range all count.
bool has_blank_or_control(std::string_view url) {
  for (const char32_t c : text::decode(url)) {
    if (text::is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

// 127.0.0.1 or localhost, with an optional ":" and 1 to 5 digits.
bool is_loopback_authority(std::string_view authority) {
  for (const std::string_view host : {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
    if (!authority.starts_with(host)) continue;
    const std::string_view rest = authority.substr(host.size());
    if (rest.empty()) return true;
    // rest is non-empty here, so substr(1) stays in range. "localhost:" alone leaves an empty port
    // and fails.
    const std::string_view port = rest.substr(1);
    return rest[0] == ':' && !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

// A detached opener that outlived its wait is reaped whenever it ends.
void reap_later(int pid) {
  // Starting a thread can throw std::system_error, which must not escape an open that already
  // succeeded.
  try {
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  } catch (const std::system_error&) {
    // Left as a zombie until the desktop ends.
  }
}

}  // namespace

// The domain is fixed at build time through MIRN_PAGES_DOMAIN.
std::string_view static_site_domain() { return MIRN_PAGES_DOMAIN; }

// Invalid JSON, or a "hosts" that is not an array, gives an empty list. Non-string entries are
// skipped, the rest are trimmed and lower-cased, and blanks are dropped.
std::vector<std::string> parse_research_https_hosts_json(std::string_view document) {
  std::vector<std::string> hosts;
  Json doc;
  if (!json::try_parse(document, &doc)) return hosts;
  const Json& list = json::member(doc, "hosts");
  if (!list.is_array()) return hosts;
  for (const Json& entry : list) {
    if (!entry.is_string()) continue;
    std::string host = text::lower(text::trim(entry.get<std::string>()));
    if (!host.empty()) hosts.push_back(std::move(host));
  }
  return hosts;
}

// Parsed on the first call only. C++ initialises the function-local static once, even with
// concurrent callers.
const std::vector<std::string>& research_https_hosts() {
  static const std::vector<std::string> hosts = parse_research_https_hosts_json(research_hosts_document());
  return hosts;
}

Expected<std::string> https_host(std::string_view url) {
  const std::string lower = text::lower(url);
  if (!lower.starts_with(kHttps)) return unexpected("only https:// URLs allowed, got: " + std::string(url));
  const std::string_view rest = std::string_view(lower).substr(kHttps.size());
  std::string host(rest.substr(0, rest.find('/')));
  if (host.empty() || host.find_first_of("@:") != std::string::npos)
    return unexpected("invalid https host: " + std::string(url));
  return host;
}

Expected<void> check_browser_host(std::string_view url) {
  // "https://evil.example#.familysearch.org" and the like pass a suffix
  // test and open evil.example: only a plain DNS name passes.
  const std::string_view received = url.substr(std::min(kHttps.size(), url.size()));
  if (hostname::has_confusable_char(url) || !hostname::is_plain(received.substr(0, received.find('/'))))
    return unexpected("invalid https host: " + std::string(url));
  return {};
}

std::string tab_reuse_script(std::string_view url, std::string_view port) {
  std::string target;
  for (const char c : url) {
    // Backslash and double quote are escaped so the URL stays inside the AppleScript string
    // literal.
    if (c == '\\' || c == '"') target += '\\';
    target += c;
  }
  std::string script = "set targetURL to \"" + target + "\"\n";
  script += "set needle to \"127.0.0.1:" + std::string(port) + "\"\n";
  script += "set reused to false\n";
  // Chromium-family browsers name the shown tab by index, Safari by itself;
  // any scripting error moves on to the next browser.
  constexpr std::array<std::string_view, 5> kBrowsers = {"Brave Browser", "Google Chrome", "Chromium", "Microsoft Edge",
                                                         "Safari"};
  for (const std::string_view browser : kBrowsers) {
    const bool safari = browser == "Safari";
    const std::string name(browser);
    script += "if not reused then\n";
    script += "  try\n";
    script += "    if application \"" + name + "\" is running then\n";
    script += "      tell application \"" + name + "\"\n";
    script += "        repeat with w in windows\n";
    script += "          set tabIndex to 0\n";
    script += "          repeat with t in tabs of w\n";
    script += "            set tabIndex to tabIndex + 1\n";
    script += "            set tabURL to \"\"\n";
    script += "            try\n";
    script += "              set tabURL to (URL of t) as text\n";
    script += "            end try\n";
    script += "            if tabURL contains needle then\n";
    script +=
        safari ? "              set current tab of w to t\n" : "              set active tab index of w to tabIndex\n";
    script += "              set URL of t to targetURL\n";
    script += "              set index of w to 1\n";
    script += "              set reused to true\n";
    script += "              activate\n";
    script += "              exit repeat\n";
    script += "            end if\n";
    script += "          end repeat\n";
    script += "          if reused then exit repeat\n";
    script += "        end repeat\n";
    script += "      end tell\n";
    script += "    end if\n";
    script += "  end try\n";
    script += "end if\n";
  }
  script += "if not reused then\n";
  // quoted form hands the URL to the shell as a single quoted word.
  script += "  do shell script \"open \" & quoted form of targetURL\n";
  script += "end if\n";
  return script;
}

std::string file_uri(const Path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : path.native()) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}

Expected<void> open_with_system(const Context& ctx, const std::string& target) {
  const auto program = find_on_path(ctx, std::string(kOpener));
  // An opener missing from PATH is reported with ENOENT's message, and nothing is started.
  if (!program) return unexpected(std::string(std::strerror(ENOENT)));
  process::Options options;
  options.program = *program;
  // The target is its own argv entry, with no shell between, so its characters are never
  // interpreted.
  options.argv = {program->native(), target};
  options.environment = ctx.environment();
  options.input = process::Input::kNull;
  options.discard_output = true;
  // Its own session: a browser it starts in the foreground outlives the
  // wait without holding the window.
  options.detach = true;
  options.timeout_seconds = std::chrono::duration<double>(ctx.waits.opener).count();
  const process::Result run = process::run(options);
  if (!run.started) return unexpected(run.start_errno ? std::string(std::strerror(run.start_errno)) : run.start_error);
  // An opener still running at the timeout counts as success, and its process is reaped once it
  // ends.
  if (run.left_running) {
    reap_later(run.pid);
    return {};
  }
  // Wait errors come first, then signals, then non-zero exits, each with its own message.
  if (!run.wait_error.empty()) return unexpected("open failed: " + run.wait_error);
  if (run.signal) return unexpected("open failed: signal: " + std::to_string(run.signal));
  if (run.exit_code != 0) return unexpected("open failed: exit status: " + std::to_string(run.exit_code));
  return {};
}

Expected<void> reveal_path(const Context& ctx, std::string_view path) {
  // The traversal guard runs first; only then is the path checked to be absolute and existing.
  if (auto ok = reject_path_traversal(path); !ok) return ok;
  const Path given{std::string(path)};
  if (!given.is_absolute() || !fs::Env::posix().exists(given))
    return unexpected("path must be an existing absolute path: " + quoted_form(path));
  // A program or a desktop entry would be started, not shown: its folder
  // opens instead. The path goes as a URI, so it never reads as an option.
  const bool launches = is_executable_file(given) || (fs::Env::posix().is_regular_file(given) &&
                                                      text::lower(given.extension().native()) == ".desktop");
  return open_with_system(ctx, file_uri(launches ? given.parent_path() : given));
}

Expected<void> open_research_url(const Context& ctx, std::string_view url) {
  auto host = https_host(url);
  if (!host) return unexpected(host.error());
  // The allowlist suffix test runs on the lower-cased host, so the refusal message can name that
  // host.
  if (!hostname::matches_suffix(*host, research_https_hosts()))
    return unexpected("research URL host not allowlisted: " + *host + " (url: " + std::string(url) + ")");
  // The plain-name check runs on the original URL and refuses hosts that https_host accepts with
  // "#", "?" or confusable characters in them.
  if (auto plain = check_browser_host(url); !plain) return plain;
  return open_with_system(ctx, std::string(url));
}

Expected<void> open_https_url(const Context& ctx, std::string_view url) {
  auto host = https_host(url);
  if (!host) return unexpected(host.error());
  const std::string domain(static_site_domain());
  // The only suffix accepted is the build's pages domain.
  if (!hostname::matches_suffix(*host, {domain}))
    return unexpected("only https://*." + domain + " URLs allowed, got: " + std::string(url));
  if (auto plain = check_browser_host(url); !plain) return plain;
  return open_with_system(ctx, std::string(url));
}

Expected<void> open_local_url(const Context& ctx, std::string_view url) {
  const std::string lower = text::lower(url);
  constexpr std::array<std::string_view, 4> kPrefixes = {"http://127.0.0.1:", "http://127.0.0.1/",
                                                         "http://localhost:", "http://localhost/"};
  // Lower-cased, so upper case in the scheme or host still matches a prefix.
  const bool local_prefix =
      std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return lower.starts_with(p); });
  // "http://127.0.0.1:80@evil.example/" begins like a local URL: the whole
  // authority must be the loopback host and a port.
  const std::string_view rest = std::string_view(lower).substr(std::string_view("http://").size());
  // The authority ends at the first "/", "?", "#" or backslash, and all of it must be the loopback
  // host with an optional port.
  if (!local_prefix || has_blank_or_control(url) || !is_loopback_authority(rest.substr(0, rest.find_first_of("/?#\\"))))
    return unexpected("only local Topola preview URLs allowed (127.0.0.1/localhost), got: " + std::string(url));
#if defined(__APPLE__)
  std::string_view port = url;
  for (const std::string_view prefix : {std::string_view("http://127.0.0.1:"), std::string_view("http://localhost:")})
    while (port.starts_with(prefix)) port.remove_prefix(prefix.size());
  port = port.substr(0, port.find_first_of("/?#"));
  if (!port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos) {
    process::Options options;
    options.argv = {"osascript", "-e", tab_reuse_script(url, port)};
    options.environment = ctx.environment();
    options.input = process::Input::kNull;
    const process::Result run = process::run(options);
    // A script that fails to start is an error; it does not fall back to the opener.
    if (!run.started) return unexpected(std::string(std::strerror(run.start_errno ? run.start_errno : ENOENT)));
    // A non-zero exit from osascript falls through to the plain opener below.
    if (run.exit_code == 0) return {};
  }
#endif
  // Tabs can be reused only through macOS scripting: here the plain opener.
  return open_with_system(ctx, std::string(url));
}

}  // namespace mirn::desktop
