// The temporary-mailbox client: a self-hosted throwaway-mailbox service
// spoken to over its small JSON API, its credentials in the user's settings
// file, and the record in a project of which throwaway address it used. The
// mailbox token never enters the vault, a message or the output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/fs.h"
#include "common/json_fwd.h"
#include "common/project.h"

namespace mirn::mail {

inline constexpr const char* ENV_BASE = "MIRN_TEMP_MAIL_BASE";
inline constexpr const char* ENV_JWT = "MIRN_TEMP_MAIL_JWT";
inline constexpr const char* ENV_SITE_PASSWORD = "MIRN_TEMP_MAIL_SITE_PASSWORD";
inline constexpr std::uint64_t MAX_REPLY_BYTES = std::uint64_t{8} << 20;
inline constexpr long TIMEOUT_SEC = 30;
inline constexpr std::string_view BINDING_REL = "ops/temp-mail.json";
inline constexpr std::string_view JWT_LOCATION = "env_or_dot_mirn_temp_mail_json";

// A failure of the mailbox: its message is shown after "error: ".
class TempMailError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

struct TempMailCredentials {
  std::string base;  // without trailing slashes
  std::string jwt;
  std::string site_password;

  Json to_json() const;  // base, jwt, site_password
};

// ~/.mirn/temp-mail.json
std::filesystem::path settings_path();

// TempMailError "temp-mail base must be https (http only to 127.0.0.1,
// localhost or ::1): {base}" unless the base is https, or http to a
// loopback host, and carries no user information. Returns the base without
// trailing slashes.
std::string check_base(std::string_view base);

// The given values, else the environment, else the settings file (given
// path or settings_path()); the first non-empty one wins. A settings file
// that others may read draws a warning on standard error.
TempMailCredentials load_credentials(fs::Env& env, const std::optional<std::string>& base = std::nullopt,
                                     const std::optional<std::string>& jwt = std::nullopt,
                                     const std::optional<std::string>& site_password = std::nullopt,
                                     const std::optional<std::filesystem::path>& path = std::nullopt);

// Writes the settings file atomically, 0600 from its first byte, its folder
// made 0700 when missing; returns the path.
std::filesystem::path save_credentials(fs::Env& env, const TempMailCredentials& credentials,
                                       const std::optional<std::filesystem::path>& path = std::nullopt);

// A code of 4 to 8 digits standing as a whole word, preferring a line that
// mentions a code; nullopt when none.
std::optional<std::string> extract_otp(std::string_view text);

Json mock_settings();
Json mock_inbox();
const Json& mock_mail();

// The text a mail's code is guessed from: text, else html.
std::string mail_body(const Json& mail);

// A reply body as the client reads it: empty is an empty object; otherwise
// UTF-8 JSON that is an object and within json::ReplyBounds, its list of
// mails cut to keep_results when given. TempMailError otherwise.
Json read_reply(std::string_view url, std::string_view body, std::optional<std::size_t> keep_results = std::nullopt);

// The service's API for one mailbox. Every call goes over the network.
class MailClient {
 public:
  explicit MailClient(TempMailCredentials credentials);

  Json settings() const;
  // limit clamped to 1..100, offset to at least 0; a reply that lists more
  // mails keeps the first limit of them.
  Json list_mails(long long limit = 20, long long offset = 0) const;
  Json get_mail(std::string_view id) const;

 private:
  Json get(const std::string& url, std::optional<std::size_t> keep_results = std::nullopt) const;
  TempMailCredentials credentials_;
};

// The id as one path segment: every byte outside A-Za-z0-9-_~ escaped.
std::string encode_segment(std::string_view id);

// Writes ops/temp-mail.json of the project, replacing any earlier one;
// returns its path.
std::filesystem::path bind_address(const Project& project, std::string_view address,
                                   std::string_view purpose = "portal_signup", std::string_view note = "");
// The binding, or nullopt when there is none.
std::optional<Json> load_binding(const Project& project);

}  // namespace mirn::mail
