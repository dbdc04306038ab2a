/*
 * Produces a text summary either locally, as a mock preview, or by sending the text to a
 * chat-completions endpoint on a model server. The base comes from an explicit argument, then from
 * two environment variables, then from a built-in default. Each base the summary functions use
 * passes through validate_omlx_base, which demands an http or https scheme and a host, allows only
 * loopback unless remote use is allowed, and requires https for any remote host. chat_completions
 * builds the POST request, turns transport failures into AssistError messages and parses the reply
 * keeping its first choice; summarize_text picks the mode and pulls out the message content.
 */
#include "assist/summarize.h"

#include <cstdlib>

#include "common/http.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::assist {
namespace {

constexpr std::size_t kPreviewLines = 8;
constexpr std::size_t kPreviewChars = 400;
constexpr std::size_t kDetailChars = 400;
constexpr const char* kMockNote =
    "Set --mode live with omlx serving on MIRN_OMLX_BASE (default :8000/v1). Transkribus remains primary HTR — no "
    "LLM-NAS.";

// Every trailing slash is removed, so appending /chat/completions never doubles a slash.
std::string without_trailing_slashes(std::string_view base) { return std::string(text::rstrip_char(base, '/')); }

std::string env_trimmed(const char* name) {
  const char* value = std::getenv(name);
  return value ? text::strip(value) : std::string();
}

[[noreturn]] void bad_scheme(std::string_view scheme, const std::string& base) {
  throw AssistError("omlx base URL must be http(s), got scheme " + literal(scheme) + " in " + literal(base));
}

void check_scheme(std::string_view scheme, const std::string& base) {
  if (scheme != "http" && scheme != "https") bad_scheme(scheme, base);
}

std::string model_for(const std::optional<std::string>& model) {
  // An explicit model is used as given, even when empty; only without one are the environment and
  // then DEFAULT_MODEL consulted.
  if (model) return *model;
  // Set means used, an empty value too.
  if (const char* value = std::getenv(ENV_OMLX_MODEL)) return value;
  return DEFAULT_MODEL;
}

}  // namespace

const char* default_omlx_base() { return MIRN_OMLX_DEFAULT_BASE; }

std::string omlx_base() {
  // Each variable is tried in order and skipped when unset or only white space, so the fallback is
  // read only when the first is blank.
  for (const char* name : {ENV_OMLX_BASE, ENV_OMLX_BASE_FALLBACK}) {
    if (std::string value = env_trimmed(name); !value.empty()) return without_trailing_slashes(value);
  }
  return without_trailing_slashes(default_omlx_base());
}

std::string validate_omlx_base(std::string_view given, bool allow_remote) {
  const std::string trimmed = text::strip(given);
  if (trimmed.empty()) throw AssistError("omlx base URL is empty");
  std::string base = without_trailing_slashes(trimmed);
  // libcurl reads "http:///v1" as the host "v1": no authority is no host.
  const std::size_t sep = trimmed.find("://");
  if (sep != std::string::npos &&
      (sep + 3 == trimmed.size() || std::string_view("/?#").find(trimmed[sep + 3]) != std::string_view::npos)) {
    check_scheme(text::lower(trimmed.substr(0, sep)), base);
    throw AssistError("omlx base URL missing host: " + literal(base));
  }
  const std::optional<http::UrlParts> parts = http::parse_url(base);
  if (!parts) {
    // Without "://" at all the scheme is reported as empty.
    if (sep == std::string::npos) bad_scheme("", base);
    check_scheme(text::lower(base.substr(0, sep)), base);
    throw AssistError("omlx base URL missing host: " + literal(base));
  }
  check_scheme(parts->scheme, base);
  if (parts->host.empty()) throw AssistError("omlx base URL missing host: " + literal(base));
  const bool loopback = http::is_exact_loopback(parts->host);
  // Loopback is checked before https, so a remote http base reports the loopback refusal without
  // allow_remote and the plain-http refusal with it.
  if (!allow_remote && !loopback) {
    throw AssistError("refusing non-loopback omlx base " + literal(base) +
                      ": local assist sends to loopback only (127.0.0.1, localhost, ::1) — pass --allow-remote-data "
                      "to opt in");
  }
  if (!loopback && parts->scheme != "https") {
    throw AssistError("refusing plain-http omlx base " + literal(base) + ": remote data goes over https only");
  }
  return base;
}

Json Summary::to_json() const {
  // Mock output carries the note and no base; live output carries the base and no note.
  if (mode == "mock") return Json{{"mode", mode}, {"model", model}, {"summary", summary}, {"note", note}};
  return Json{{"mode", mode}, {"model", model}, {"base", base}, {"summary", summary}};
}

Summary mock_summarize(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& line : text::splitlines(text)) {
    // The limit is checked before each line and blank lines are skipped without counting, so up to
    // kPreviewLines non-blank lines are kept.
    if (lines.size() == kPreviewLines) break;
    if (std::string trimmed = text::strip(line); !trimmed.empty()) lines.push_back(std::move(trimmed));
  }
  const std::string preview = text::prefix(text::join(lines, " "), kPreviewChars);
  // The reported length is that of the whole input, while the preview is cut to kPreviewChars
  // after joining.
  return Summary{.mode = "mock",
                 .model = "mock",
                 .summary = "[mock assist] Local omlx not called. Context preview (" +
                            std::to_string(text::length(text)) + " chars): " + preview,
                 .note = kMockNote};
}

Json chat_completions(const std::vector<Message>& messages, const std::optional<std::string>& model,
                      const std::optional<std::string>& base, bool allow_remote, double temperature, long timeout_sec) {
  // A given base is validated again here, so a base that has already passed comes back unchanged.
  const std::string url = validate_omlx_base(base ? *base : omlx_base(), allow_remote) + "/chat/completions";
  Json list = Json::array();
  for (const Message& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {"Content-Type: application/json", "Accept: application/json"};
  request.body = json::line(Json{{"model", model_for(model)}, {"messages", list}, {"temperature", temperature}});
  request.plain_http_to_loopback = true;
  request.exact_loopback = true;
  request.max_bytes = MAX_REPLY_BYTES;
  request.connect_timeout_sec = timeout_sec;
  request.inactivity_timeout_sec = timeout_sec;
  // The total limit is ten times the per-phase limit: 60 seconds gives 600 in all.
  request.total_timeout_sec = 10 * timeout_sec;
  std::string body;
  try {
    body = http::request(request);
  } catch (const http::GetError& e) {
    switch (e.failure()) {
      case http::Failure::kStatus:
        // The error body is sanitized and cut to kDetailChars before it enters the message.
        throw AssistError("omlx HTTP " + std::to_string(e.http_code()) + ": " +
                          outside_text(text::prefix(text::sanitize(e.body()), kDetailChars)));
      case http::Failure::kBeforeReply:
        throw AssistError("omlx unreachable at " + url +
                          " — start omlx (`omlx serve`) or use --mode mock: " + e.what());
      case http::Failure::kTimedOut:
        throw AssistError("omlx read timed out: " + url);
      case http::Failure::kTooLarge:
        throw AssistError("omlx reply too large (over " + std::to_string(MAX_REPLY_BYTES) + " bytes)");
      case http::Failure::kNoModule:
        throw AssistError(std::string("HTTP client unavailable: ") + e.what());
      default:
        throw AssistError(e.what());
    }
  }
  // UTF-8 validity is checked on the raw body before any parsing.
  if (!text::is_valid_utf8(body)) throw AssistError("omlx reply is not valid UTF-8");
  // Only the first choice is read: the others are not kept.
  Json reply;
  std::string why;
  switch (json::parse_reply(body, {.trimmed_member = "choices", .keep_items = 1}, &reply, &why)) {
    case json::ReplyParse::kOk:
      return reply;
    case json::ReplyParse::kPastBounds:
      throw AssistError("omlx reply too large (" + why + ")");
    case json::ReplyParse::kInvalid:
      // An invalid reply leaves the switch and reaches the invalid-JSON error below.
      break;
  }
  throw AssistError("omlx returned invalid JSON");
}

Summary summarize_text(std::string_view text, std::string_view mode, const std::optional<std::string>& model,
                       const std::optional<std::string>& base, bool allow_remote) {
  const std::string chosen = text::lower(text::strip(mode));
  if (chosen == "mock") {
    // A mock run still validates an explicitly given base, so a bad base fails in both modes;
    // without one, no base is checked.
    if (base) validate_omlx_base(*base, allow_remote);
    return mock_summarize(text);
  }
  if (chosen != "live") throw AssistError("invalid mode " + literal(chosen) + "; expected mock|live");
  // The base is validated once here so the same url is both passed on and reported in the summary.
  const std::string url = validate_omlx_base(base ? *base : omlx_base(), allow_remote);
  const std::string used = model_for(model);
  // The user text is cut to MAX_PROMPT_CHARS before sending.
  const Json reply = chat_completions({{"system", SYSTEM_PROMPT}, {"user", text::prefix(text, MAX_PROMPT_CHARS)}}, used,
                                      url, allow_remote);
  const Json& choices = json::member(reply, "choices");
  const Json none;
  // Missing or empty choices fall to an empty default value, so the lookups below end on a
  // non-string and raise the shape error instead of indexing past the end.
  const Json& first = choices.is_array() && !choices.empty() ? choices[0] : none;
  const Json& content = json::member(json::member(first, "message"), "content");
  if (!content.is_string()) throw AssistError("unexpected omlx response shape: " + shortened(literal(reply)));
  return Summary{.mode = "live", .model = used, .base = url, .summary = content.get<std::string>()};
}

}  // namespace mirn::assist
