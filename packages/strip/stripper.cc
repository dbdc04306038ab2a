/*
 * Strips identity numbers and, on request, other personal data through one fixed pipeline in
 * strip_text: sanitize, shelter known tokens, replace full SSNs, redact codice fiscale codes, run
 * the optional passes, then restore. A fresh TokenShield per call holds tokens that must survive
 * later passes. A RegistryIndex built from the registry decides which tokens are known and which
 * secret an SSN's last four names. reinflate_secrets reverses SSN tokens using revealed values.
 */
#include "strip/stripper.h"

#include <cstdlib>
#include <map>
#include <set>

#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"
#include "strip/patterns.h"
#include "strip/shield.h"
#include "vault/secrets.h"

namespace mirn::strip {
namespace {

// This is the fallback for an SSN whose last four match no registry entry: 900-00-1234 with no
// entry for 1234 becomes XXX-XX-1234.
constexpr std::string_view kMaskedPrefix = "XXX-XX-";

const Regex& four_digits() {
  static const Regex re(R"(\d{4})");
  return re;
}

const Regex& passport_pattern() {
  static const Regex re(R"(\b[A-Z]\d{8}\b)");
  return re;
}

const Regex& credential_pattern() {
  static const Regex re(
      R"(-----BEGIN (?:RSA |EC |OPENSSH )?PRIVATE KEY-----[\s\S]*?-----END (?:RSA |EC |OPENSSH )?PRIVATE KEY-----)"
      R"(|\b(?:sk-[A-Za-z0-9]{20,}|ghp_[A-Za-z0-9]{20,}|xox[baprs]-[A-Za-z0-9-]{10,})\b)");
  return re;
}

const Regex& email_pattern() {
  static const Regex re(R"(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b)");
  return re;
}

const Regex& phone_pattern() {
  static const Regex re(R"((?<!\d)(?:\+?1?[-.\s]?\(?\d{3}\)?[-.\s]?\d{3}[-.\s]?\d{4})"
                        R"(|\+39[-.\s]?\d{2,3}[-.\s]?\d{6,8})"
                        R"(|3\d{2}[-.\s]?\d{6,7})(?!\d))");
  return re;
}

std::string field(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  // A missing or null field reads as an empty string, which callers treat as absent.
  return it == entry.end() || it->is_null() ? "" : text_form(*it);
}

struct RegistryIndex {
  struct Hit {
    std::string secret_id;
    bool is_ssn = false;
  };
  std::map<std::string, Hit> by_last4;
  // Holds every non-empty secret_id, including entries with an unusable last4; shield_known_tokens
  // checks tokens against this set.
  std::set<std::string> ids;
};

// Per last four, the first entry, unless a later one of kind ssn takes its place.
RegistryIndex index_registry(const Json& entries) {
  RegistryIndex index;
  if (!entries.is_array()) return index;
  for (const Json& entry : entries) {
    if (!entry.is_object()) continue;
    const std::string secret_id = field(entry, "secret_id");
    if (!secret_id.empty()) index.ids.insert(secret_id);
    const std::string last4 = field(entry, "last4");
    if (!four_digits().fullmatch(last4)) continue;
    const bool is_ssn = text::lower(field(entry, "kind")) == "ssn";
    const auto [it, added] = index.by_last4.try_emplace(last4, RegistryIndex::Hit{secret_id, is_ssn});
    // Example: entry A (1234, kind card) followed by entry B (1234, kind SSN) leaves B under 1234,
    // and a third ssn entry would not displace B.
    if (!added && is_ssn && !it->second.is_ssn) it->second = {secret_id, true};
  }
  return index;
}

std::string last_four(std::string_view digits_at_end) {
  const std::u32string chars = text::decode(digits_at_end);
  // Counts code points, so four non-ASCII digits still yield four characters; every SSN_PATTERN
  // match ends in four digits.
  return text::encode(std::u32string_view(chars).substr(chars.size() - 4));
}

// Tokens naming a registry entry are stood in; everything else is escaped
// text. A token naming no entry gets no shelter: it could be forged around
// a real number.
std::string shield_known_tokens(const std::string& text, const std::set<std::string>& ids, TokenShield& shield) {
  std::string out;
  std::size_t copied = 0;
  for (const Regex::Match& m : ssn_token_pattern().find_all(text)) {
    // copied is the byte offset just past the last token handled.
    out += shield.escape(std::string_view(text).substr(copied, m.start() - copied));
    const std::string token(m.group());
    // Example: a token whose identifier is 900-00-1234 but names no entry is only escaped, so the
    // SSN pass still replaces the number inside it.
    out += ids.count(std::string(m.group(1))) ? shield.protect(token) : shield.escape(token);
    copied = m.end();
  }
  out += shield.escape(std::string_view(text).substr(copied));
  return out;
}

}  // namespace

const Regex& ssn_token_pattern() {
  static const Regex re("\u27e6SSN:([^:\u27e7]+):last4=(\\d{4})\u27e7");
  return re;
}

std::string format_ssn_token(std::string_view secret_id, std::string_view last4) {
  return "\u27e6SSN:" + std::string(secret_id) + ":last4=" + std::string(last4) + "\u27e7";
}

bool extra_pii_enabled_from_env() {
  const char* value = std::getenv(ENV_EXTRA_PII);
  if (!value) return false;
  const std::string v = text::lower(text::strip(value));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

std::string strip_text(std::string_view text, const Json& registry_entries, const StripOptions& options) {
  const RegistryIndex index = index_registry(registry_entries);
  TokenShield shield;
  std::string work = shield_known_tokens(text::sanitize(text), index.ids, shield);
  // Tokens made here are stood in too: a later pass could break their identifiers.
  work = SSN_PATTERN().sub(work, [&](const Regex::Match& m) {
    const std::string last4 = last_four(m.group());
    const auto hit = index.by_last4.find(last4);
    if (hit == index.by_last4.end()) return std::string(kMaskedPrefix) + last4;
    return shield.protect(format_ssn_token(hit->second.secret_id, last4));
  });
  // Codice fiscale codes are redacted on every call, unlike the passes below.
  work = CODICE_FISCALE_PATTERN().sub(work, "\u27e6CF:redacted\u27e7");
  if (options.passport) work = passport_pattern().sub(work, "\u27e6PASSPORT:redacted\u27e7");
  if (options.extra_pii) {
    work = credential_pattern().sub(work, "\u27e6SECRET:redacted\u27e7");
    work = email_pattern().sub(work, "\u27e6EMAIL:redacted\u27e7");
    work = phone_pattern().sub(work, "\u27e6PHONE:redacted\u27e7");
  }
  return shield.restore(work);
}

std::string strip_for_llm(std::string_view text, const Project& project, bool passport, std::optional<bool> extra_pii) {
  // An explicit value takes precedence over MIRN_STRIP_EXTRA_PII, so passing false turns extra PII
  // off even when the environment enables it.
  const bool extra = extra_pii ? *extra_pii : extra_pii_enabled_from_env();
  const Json entries = vault::get_registry(project);
  return strip_text(text, entries, StripOptions{passport, extra});
}

std::string reinflate_secrets(std::string_view text, const Project& project, const std::string& passphrase) {
  // The passphrase is checked before any token is looked at, so even text without tokens needs
  // one.
  if (passphrase.empty()) throw InvalidValueError("passphrase required for reinflate_secrets");
  std::map<std::string, std::string> revealed;
  return ssn_token_pattern().sub(text::sanitize(text), [&](const Regex::Match& m) {
    const std::string secret_id(m.group(1));
    // The revealed map lives for this call only, and nothing is kept between calls.
    auto it = revealed.find(secret_id);
    if (it == revealed.end()) {
      std::string value = vault::reveal_secret(project, secret_id, passphrase, "strip.reinflate");
      it = revealed.emplace(secret_id, std::move(value)).first;
    }
    return it->second;
  });
}

}  // namespace mirn::strip
