// The live image fetch: the policy of what may be fetched, then one GET.
#include "common/http.h"
#include "common/text.h"
#include "portal_antenati/antenati.h"

namespace mirn::portal {
namespace {

// Sent as the User-Agent of every live GET.
constexpr std::string_view kUserAgent = "mirn-portal-antenati/0.1 (+local-vault; operator-initiated)";

bool is_loopback(std::string_view host) { return host == "localhost" || host == "127.0.0.1"; }

}  // namespace

void fetch_https(std::string_view url, const std::vector<std::string>& hosts, const FetchOptions& options,
                 const std::function<void(std::string_view)>& sink) {
  const std::string text(url);
  const std::size_t sep = text.find("://");
  const std::string scheme = sep == std::string::npos ? "" : text::lower(text.substr(0, sep));
  const std::string host = url_host(text);
  if (!(scheme == "https" || (scheme == "http" && is_loopback(host)))) {
    throw LiveFetchError("live fetch requires https:// (or http://localhost / http://127.0.0.1 for tests)");
  }
  const std::size_t authority_end = text.find_first_of("/?#", sep + 3);
  if (text.substr(sep + 3, authority_end - sep - 3).find('@') != std::string::npos) {
    throw LiveFetchError("user information not allowed in a live fetch URL: " + text);
  }
  // The host must also pass the allowlist in hosts before any request is made.
  if (!host_allowed(text, hosts)) throw LiveFetchError("host not allowlisted for live fetch: " + host);
  http::GetOptions get;
  get.expected_host = host;
  get.user_agent = std::string(kUserAgent);
  get.max_bytes = options.max_bytes;
  get.connect_timeout_sec = options.timeout_sec;
  // The one timeout setting limits both connecting and silence between reads; the whole transfer
  // is capped at 600 seconds regardless.
  get.inactivity_timeout_sec = options.timeout_sec;
  get.total_timeout_sec = 600;
  try {
    http::get(text, get, sink);
  } catch (const http::GetError& e) {
    // Each kind of HTTP failure becomes a LiveFetchError: an oversized body reports the byte
    // limit, a bad status its code, failures after the reply or in the sink read as I/O errors,
    // and anything else as a URL error.
    switch (e.failure()) {
      case http::Failure::kTooLarge:
        throw LiveFetchError("response exceeds max_bytes=" + std::to_string(options.max_bytes));
      case http::Failure::kStatus:
        throw LiveFetchError("HTTP " + std::to_string(e.http_code()) + " for " + text);
      case http::Failure::kAfterReply:
      case http::Failure::kSink:
        throw LiveFetchError("I/O error fetching " + text + ": " + e.what());
      default:
        throw LiveFetchError("URL error for " + text + ": " + e.what());
    }
  }
}

}  // namespace mirn::portal
