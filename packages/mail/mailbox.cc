/*
 * Talks to a throwaway-mailbox service over HTTP and keeps its credentials and a per-project
 * binding on disk. load_credentials gathers credentials from arguments, the environment and a JSON
 * settings file, and save_credentials writes them back. MailClient takes those credentials and
 * checks the base URL and token text in its constructor, before any request is built. Every client
 * call goes through get, which adds auth headers and limits, then through read_reply, which turns
 * the body into a JSON object or a TempMailError. extract_otp and mail_body pull a code out of a
 * fetched mail, and bind_address and load_binding write and read the project's record of the
 * address.
 */
#include "mail/mailbox.h"

#include <algorithm>
#include <cerrno>

#include "common/clock.h"
#include "common/http.h"
#include "common/io.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/regex.h"
#include "common/text.h"

namespace mirn::mail {
namespace {

using Path = std::filesystem::path;

// Canned values behind the mock_* functions; kMockCode is the number extract_otp must find in the
// mock mail's text.
constexpr std::string_view kMockAddress = "mirn-signup@mailbox.example.test";
constexpr std::string_view kMockSender = "noreply@familysearch.org";
constexpr std::string_view kMockCode = "482913";
// Upper bound on how many sanitized characters of an error reply body go into an HTTP status error
// message.
constexpr std::size_t kErrorBodyChars = 300;

std::string without_trailing_slashes(std::string_view base) { return std::string(text::rstrip_char(base, '/')); }

// An unset variable and one holding only whitespace both give an empty string, which
// first_non_empty then skips.
std::string env_trimmed(const char* name) {
  const char* value = std::getenv(name);
  return value ? text::strip(value) : std::string();
}

// The earliest non-empty candidate wins, so list order is the precedence; every candidate is
// computed before choosing, and all empty gives an empty string.
std::string first_non_empty(std::initializer_list<std::string> values) {
  for (const std::string& value : values) {
    if (!value.empty()) return value;
  }
  return {};
}

// Any byte below 0x20, including tab, CR and LF, or DEL counts; bytes 0x80 and up pass, so UTF-8
// text is allowed.
bool has_control(std::string_view value) {
  for (const unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A token or site password that would break a header line is refused
// without showing it.
void check_credential_text(const TempMailCredentials& credentials) {
  // Both values go verbatim into header lines in MailClient::get, so a CR or LF here would split a
  // header.
  if (has_control(credentials.jwt)) throw TempMailError("bad credentials: jwt holds a control character");
  if (has_control(credentials.site_password)) {
    throw TempMailError("bad credentials: site_password holds a control character");
  }
}

// An absent file gives an empty object, leaving arguments and environment as the only sources;
// read failures, unparsable text and non-object JSON become TempMailError naming the path.
Json read_settings_file(fs::Env& env, const Path& path) {
  std::optional<std::string> bytes;
  try {
    bytes = env.read_file_if_exists(path, fs::kSmallFileBytes);
  } catch (const Error& e) {
    throw TempMailError("bad credentials file " + path.string() + ": " + e.what());
  }
  if (!bytes) return Json::object();
  // Only a warning: with mode 0644, 0644 & 077 is 044, which is nonzero, so the message prints but
  // loading continues.
  if (const fs::FileStat status = env.stat(path); (status.mode & 077) != 0) {
    io::err_line("warning: " + path.string() + " is readable by other users; it holds the mailbox token (chmod 600 " +
                 path.string() + ")");
  }
  Json value;
  std::string error;
  if (!json::try_parse(*bytes, &value, &error))
    throw TempMailError("bad credentials file " + path.string() + ": " + error);
  if (!value.is_object()) throw TempMailError("bad credentials file " + path.string() + ": not a JSON object");
  return value;
}

// A missing key or a non-string value counts as absent (empty), not as an error.
std::string file_text(const Json& settings, std::string_view key) {
  const Json& value = json::member(settings, key);
  return value.is_string() ? text::strip(value.get<std::string>()) : std::string();
}

std::string given_trimmed(const std::optional<std::string>& value) {
  return value ? text::strip(*value) : std::string();
}

std::string unexpected(std::string_view url, std::string_view what) {
  return "unexpected reply from " + std::string(url) + ": " + std::string(what);
}

}  // namespace

// Base is normalized again here, so a saved file never carries trailing slashes.
Json TempMailCredentials::to_json() const {
  return Json{{"base", without_trailing_slashes(base)}, {"jwt", jwt}, {"site_password", site_password}};
}

Path settings_path() { return paths::home_dir() / ".mirn" / "temp-mail.json"; }

// Failures from parse_url other than a missing HTTP module are swallowed and leave parts empty, so
// any malformed base ends in the same TempMailError as a wrong scheme.
std::string check_base(std::string_view base) {
  std::string trimmed = without_trailing_slashes(base);
  std::optional<http::UrlParts> parts;
  try {
    parts = http::parse_url(trimmed);
  } catch (const http::GetError& e) {
    if (e.failure() == http::Failure::kNoModule) throw;
  }
  const bool https = parts && parts->scheme == "https";
  const bool loopback_http = parts && parts->scheme == "http" && http::is_exact_loopback(parts->host);
  if (!parts || parts->host.empty() || parts->has_user || !(https || loopback_http)) {
    throw TempMailError("temp-mail base must be https (http only to 127.0.0.1, localhost or ::1): " +
                        std::string(base));
  }
  return trimmed;
}

TempMailCredentials load_credentials(fs::Env& env, const std::optional<std::string>& base,
                                     const std::optional<std::string>& jwt,
                                     const std::optional<std::string>& site_password,
                                     const std::optional<std::filesystem::path>& path) {
  // The file is read even when arguments and environment already supply everything, so a broken
  // settings file fails the call.
  const Json file = read_settings_file(env, path ? *path : settings_path());
  TempMailCredentials out;
  // Each source is stripped before the emptiness test, so a whitespace-only argument falls through
  // to the environment and then to the file.
  out.base =
      without_trailing_slashes(first_non_empty({given_trimmed(base), env_trimmed(ENV_BASE), file_text(file, "base")}));
  out.jwt = first_non_empty({given_trimmed(jwt), env_trimmed(ENV_JWT), file_text(file, "jwt")});
  // A given site password wins only if non-empty and is kept exactly as given, unlike base and
  // jwt; it may stay empty, since only base and jwt are required below.
  out.site_password = site_password && !site_password->empty()
                          ? *site_password
                          : first_non_empty({env_trimmed(ENV_SITE_PASSWORD), file_text(file, "site_password")});
  if (out.base.empty() || out.jwt.empty()) {
    throw TempMailError(
        "missing temp-mail credentials — set MIRN_TEMP_MAIL_BASE + MIRN_TEMP_MAIL_JWT or write "
        "~/.mirn/temp-mail.json (after creating a mailbox in the CF temp-email UI)");
  }
  return out;
}

Path save_credentials(fs::Env& env, const TempMailCredentials& credentials, const std::optional<Path>& path) {
  // Validation runs before any folder or file is touched, so rejected credentials leave the disk
  // unchanged.
  check_credential_text(credentials);
  Path target = path ? *path : settings_path();
  const Path dir = fs::parent_or_dot(target);
  if (!env.exists(dir)) env.create_private_dir(dir);
  env.write_atomic(target, json::pretty(credentials.to_json()) + "\n", 0600);
  return target;
}

std::optional<std::string> extract_otp(std::string_view text) {
  // Compiled once; the \b anchors keep the match a whole word, so a 9-digit run such as 123456789
  // matches nowhere.
  static const Regex code(R"(\b\d{4,8}\b)");
  const std::string clean = text::sanitize(text);
  if (clean.empty()) return std::nullopt;
  // First pass: the first lowercased line containing code, verif, otp or pin that also holds a 4–8
  // digit word wins. Matching is by substring, so "spinner" counts through "pin".
  for (const std::string& line : text::splitlines(clean)) {
    const std::string lower = text::lower(line);
    const bool mentions = lower.find("code") != std::string::npos || lower.find("verif") != std::string::npos ||
                          lower.find("otp") != std::string::npos || lower.find("pin") != std::string::npos;
    if (!mentions) continue;
    if (const auto m = code.search(line)) return std::string(m->group());
  }
  // Fallback: the first such number anywhere, e.g. "Order 12345 shipped\nno keywords here
  // 99887766" gives 12345.
  if (const auto m = code.search(clean)) return std::string(m->group());
  return std::nullopt;
}

// Built once on first call and returned by reference, so mock_inbox embeds the same object every
// caller sees.
const Json& mock_mail() {
  static const Json mail = {
      {"id", 1},
      {"source", kMockSender},
      {"subject", "Your verification code"},
      {"text", "Your FamilySearch verification code is " + std::string(kMockCode) + ".\n"},
      {"html", "<p>Your FamilySearch verification code is <b>" + std::string(kMockCode) + "</b>.</p>"},
      {"created_at", "2026-07-22 12:00:00"},
  };
  return mail;
}

Json mock_settings() { return Json{{"address", kMockAddress}, {"send_balance", 0}, {"mode", "mock"}}; }

Json mock_inbox() { return Json{{"count", 1}, {"mode", "mock"}, {"results", Json::array({mock_mail()})}}; }

// An empty or non-string text falls through to html; if neither has content, the result is an
// empty string.
std::string mail_body(const Json& mail) {
  for (const char* key : {"text", "html"}) {
    const Json& value = json::member(mail, key);
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  }
  return {};
}

Json read_reply(std::string_view url, std::string_view body, std::optional<std::size_t> keep_results) {
  // A blank body such as "  \n" is accepted as {} before any parsing.
  if (text::strip(body).empty()) return Json::object();
  json::ReplyBounds bounds;
  // With keep_results, the bounds name the results member and how many items to keep; list_mails
  // passes its clamped limit here.
  if (keep_results) bounds = {.trimmed_member = "results", .keep_items = *keep_results};
  Json value;
  std::string why;
  const json::ReplyParse parsed =
      text::is_valid_utf8(body) ? json::parse_reply(body, bounds, &value, &why) : json::ReplyParse::kInvalid;
  // Only a past-bounds reply carries the parser's reason; other parse failures name just the URL.
  if (parsed == json::ReplyParse::kPastBounds) throw TempMailError(unexpected(url, why));
  if (parsed != json::ReplyParse::kOk) throw TempMailError("invalid JSON from " + std::string(url));
  if (!value.is_object()) throw TempMailError(unexpected(url, "not a JSON object"));
  return value;
}

MailClient::MailClient(TempMailCredentials credentials) : credentials_(std::move(credentials)) {
  // Base is replaced by its trimmed, checked form before the text check, so a bad base or a token
  // holding control characters fails construction.
  credentials_.base = check_base(credentials_.base);
  check_credential_text(credentials_);
}

Json MailClient::get(const std::string& url, std::optional<std::size_t> keep_results) const {
  http::Request request;
  request.url = url;
  request.headers = {"Authorization: Bearer " + credentials_.jwt, "Accept: application/json", "x-lang: en"};
  if (!credentials_.site_password.empty()) request.headers.push_back("x-custom-auth: " + credentials_.site_password);
  request.plain_http_to_loopback = true;
  request.exact_loopback = true;
  request.max_bytes = MAX_REPLY_BYTES;
  request.connect_timeout_sec = TIMEOUT_SEC;
  request.inactivity_timeout_sec = TIMEOUT_SEC;
  // Connect and idle limits are 30 s each, and the whole request may take 10 × 30 = 300 s.
  request.total_timeout_sec = 10 * TIMEOUT_SEC;
  try {
    return read_reply(url, http::request(request), keep_results);
  } catch (const http::GetError& e) {
    // Each transport failure becomes a TempMailError. A status error shows at most 300 sanitized
    // body characters, and any failure not listed gets the generic URL error.
    switch (e.failure()) {
      case http::Failure::kStatus:
        throw TempMailError("HTTP " + std::to_string(e.http_code()) + " " + url + ": " +
                            outside_text(text::prefix(text::sanitize(e.body()), kErrorBodyChars)));
      case http::Failure::kTooLarge:
        throw TempMailError("response too large from " + url + " (over " + std::to_string(MAX_REPLY_BYTES) + " bytes)");
      case http::Failure::kNoModule:
        throw TempMailError(std::string("HTTP client unavailable: ") + e.what());
      default:
        throw TempMailError("URL error " + url + ": " + e.what());
    }
  }
}

Json MailClient::settings() const { return get(credentials_.base + "/api/settings"); }

Json MailClient::list_mails(long long limit, long long offset) const {
  // E.g. a limit of 500 becomes 100 and a limit of 0 becomes 1; an offset of -3 becomes 0.
  limit = std::clamp<long long>(limit, 1, 100);
  offset = std::max<long long>(offset, 0);
  const std::string url =
      credentials_.base + "/api/parsed_mails?limit=" + std::to_string(limit) + "&offset=" + std::to_string(offset);
  Json reply = get(url, static_cast<std::size_t>(limit));
  // A reply without results, including an empty body read as {}, gets an empty list, so callers
  // can always iterate it.
  if (!reply.contains("results")) reply["results"] = Json::array();
  const Json& results = reply["results"];
  if (!results.is_array()) throw TempMailError(unexpected(url, "results is not a list"));
  // Each entry must be an object; one bad entry fails the whole listing.
  for (const Json& mail : results) {
    if (!mail.is_object()) throw TempMailError(unexpected(url, "a mail is not an object"));
  }
  return reply;
}

std::string encode_segment(std::string_view id) {
  // Worked: '/' is 0x2F, so c >> 4 is 2 and c & 15 is 15, giving "%2F". '.' is escaped too, so
  // ".." cannot act as a parent segment, and '%' becomes %25.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : id) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Json MailClient::get_mail(std::string_view id) const {
  // A whitespace-only id is refused, but a non-empty id is encoded unstripped.
  if (text::strip(id).empty()) throw TempMailError("mail id is empty");
  return get(credentials_.base + "/api/parsed_mail/" + encode_segment(id));
}

Path bind_address(const Project& project, std::string_view address, std::string_view purpose, std::string_view note) {
  const std::string trimmed = text::strip(address);
  // The only checks are that the text is non-empty and holds an '@'; nothing else about the
  // address is checked.
  if (trimmed.empty() || trimmed.find('@') == std::string::npos) {
    throw InvalidValueError("address must look like an email");
  }
  project.require_exists();
  // The record stores the JWT_LOCATION label rather than the token, so the token is never written
  // to the project.
  const Json binding = {
      {"schema_version", 1},
      {"project_id", project.id()},
      {"address", trimmed},
      {"purpose", std::string(purpose)},
      {"bound_at", clock::utc_iso(project.clock().now())},
      {"note", std::string(note)},
      {"jwt_location", JWT_LOCATION},
  };
  // The folder is created first; write_file then replaces any earlier binding at the same path.
  Path path = project.path(BINDING_REL);
  project.env().create_dirs(path.parent_path());
  json::write_file(project.env(), path, binding);
  return path;
}

std::optional<Json> load_binding(const Project& project) {
  // require_exists runs before the read, so a missing project fails instead of reporting no
  // binding; the read is capped at kRecordFileBytes.
  const Path path = project.require_exists().path(BINDING_REL);
  const std::optional<std::string> bytes = project.env().read_file_if_exists(path, fs::kRecordFileBytes);
  if (!bytes) return std::nullopt;
  return json::parse_file_text(*bytes, path);
}

}  // namespace mirn::mail
